// Choosing a conference from the caller's list, and the status report of the
// current conference on the main menu screen.
#pragma once

#include <cstdint>
#include <string>

namespace conferences {

// The name of the conference last picked with SelectConference, shown by
// message entry in its "Conference:" line.
extern std::string PickedConferenceName;

// The paged list of the caller's conferences, opened on `start` (or on the
// first entry when that is not in the list); the number of the one picked.
int SelectConference(int start);
// Pick a conference and make it current.
void ChangeConference();
void ShowConferenceStatus();
// One line about header record i of the current conference.
void ShowMessageSummary(std::int32_t i, bool highlighted);
// The subject as the summary shows it: cut so that the line fits, "..."
// where something was cut.
std::string SummarySubject(std::int32_t number, const std::string& from, const std::string& to,
                           const std::string& subject);

}  // namespace conferences
