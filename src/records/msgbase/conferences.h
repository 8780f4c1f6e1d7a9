// The conferences the caller may enter, the current conference, and the
// caller's last-read pointers (LMR), one .LMR record per host user number
// in each conference.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/records.h"

namespace msgbase {

struct ConferenceEntry {
  std::string Name;
  std::int16_t Number = 0;
  bool Netmail = false;
  bool AllowNetRoute = false;
  bool ReadOnlyForCaller = false;  // the caller's security is below the entry level
  bool AliasConference = false;
  bool PublicOnly = false;
  std::int32_t LastMessageNumber = 0;
  std::int32_t LastRead = 0;
  std::uint8_t NetworkId = 0;
};

// The caller's conferences, in his sort order.
extern std::vector<ConferenceEntry> ConferenceList;

struct CurrentConferenceState {
  std::int16_t Number = 0;
  std::int32_t LastRead = 0;       // the caller's LMR here
  std::int32_t HighMessage = 0;    // the number of the last index entry
  std::int32_t Position = 0;       // the reader's header record
  std::int32_t Page = 1;           // the reader's first shown text line
};

extern CurrentConferenceState CurrentConferenceInfo;

// Set by the reader while the sysop previews: the LMR is not moved.
extern bool PreviewMode;

bool IsPrivilegedLevel(std::uint16_t security, const std::array<std::int16_t, 5>& levels);
// "0;0;0;0;0" for five levels not set.
std::string PrivilegedLevelsText(const std::array<std::int16_t, 5>& levels);
// Whether a caller of `security` may enter the conference.
bool MayEnter(const Conference& conference, std::uint16_t security, std::int16_t sysopSecurity);

void LoadConferenceList(bool sortByName);
void SortConferenceList(bool byName);
// 1..count, or count + 1 when the conference is not listed.
int ConferencePosition(int number);
bool ConferenceInList(int number);
// The caller's entry for a conference; none when it is not his.
const ConferenceEntry* ListedConference(int number);
bool ConferenceIsAlias(int number);
std::uint8_t ConferenceNetworkId(int number);
bool ConferenceIsNetmail(int number);
bool ConferenceAllowsRoute(int number);
bool ConferenceIsReadOnly(int number);

// The caller's reading queue in his host record: conference c is bit
// (c - 1) mod 8 of flag byte (c - 1) div 8; conference 1 is always in the
// queue and cannot be set or cleared.
bool InReadingQueue(const HostUser& user, int conference);
void SetReadingQueue(HostUser& user, int conference, bool inQueue);
// Whether the queue screens offer the conference for the record: by its
// security (signed 16-bit), the sysop level, or a privileged level of the
// caller's own security.
bool QueueOffers(const Conference& conference, std::int16_t recordSecurity);
std::string ConferenceNameOf(int number);

// Entering a conference, in two steps (the screen tells the caller between
// them): its message base selected, a store another node left half-way
// completed, the caller's last-read pointer and the high number read; the
// count of its messages. Then the current position: the first message at
// or above the pointer, its index entry and header read.
std::int32_t OpenConference(int number);
void PositionAtLastRead(std::int32_t count);
void ReselectCurrentConference();
// The caller's pointer in the current conference moves forward to
// `highestRead`; false while previewing, which never moves it.
bool SaveLastRead(std::int32_t highestRead);
// A listed conference's last message number and the caller's pointer,
// from its files.
void ReadLastMessageNumber(ConferenceEntry& entry);
void ReadEntryLastRead(ConferenceEntry& entry);

}  // namespace msgbase
