/*
 * Tests who may enter a conference and the list built for one caller. MayEnter weighs the
 * conference's level, exact flag and five privileged levels against the caller's and sysop's
 * levels. LoadConferenceList, run after ConferencesTest's WriteConferences has written the
 * records, keeps only the conferences the caller may enter, numbered from 1 in file order. The
 * position, read-only, alias and name lookups and SortConferenceList all then work on that list.
 */
#include "msgbase/conferences.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "support/conferences_fixture.h"
#include "support/temp_dir.h"
#include "util/program_end.h"

namespace {

using testsupport::ConferencesTest;

using namespace msgbase;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Only the access fields are set; every other field keeps Conference's default.
Conference Make(std::int16_t security, bool exact = false, std::array<std::int16_t, 5> privileged = {}) {
  Conference c;
  c.Security = security;
  c.ExactSecurity = exact;
  c.PrivilegedSecurity = privileged;
  return c;
}

TEST(ConferenceAccess, Rules) {
  struct Case {
    Conference C;
    std::uint16_t Caller;
    std::int16_t Sysop;
    bool May;
  };
  // A caller whose level equals a privileged level enters with or without the exact flag, and an
  // unset level of 0 counts as a match for caller 0. Without a match, an exact conference needs an
  // equal level, or a caller at the sysop level at or above it. Otherwise any level at or above
  // the conference's enters.
  for (const Case& c : std::initializer_list<Case>{
           {Make(20, true), 20, 999, true},
           {Make(10, true), 20, 999, false},
           {Make(10, true), 20, 20, true},                      // a sysop enters anything at or below him
           {Make(10, true, {5, 20, 0, 0, 0}), 20, 999, true},  // a privileged level
           {Make(10), 10, 999, true},
           {Make(10), 9, 999, false},
           {Make(10), 65535, 999, true},                       // the caller's level is unsigned
           {Make(-5), 0, 999, true},                           // a negative level admits everybody
           {Make(1000, false, {100, 0, 0, 0, 0}), 0, 999, true},  // level 0 matches a level not set
           {Make(1000, false, {100, 200, 300, 400, 500}), 0, 999, false},
           {Make(1000), 999, 999, false},                      // the sysop level does not pass a higher one
           {Make(500), 1, -1, false},
       })
    EXPECT_EQ(MayEnter(c.C, c.Caller, c.Sysop), c.May) << c.C.Security << " " << c.Caller;
  // Five signed levels joined by semicolons, with no padding.
  EXPECT_EQ(PrivilegedLevelsText({}), "0;0;0;0;0");
  EXPECT_EQ(PrivilegedLevelsText({20, -1, 300, 0, 1000}), "20;-1;300;0;1000");
}

// At level 10, zeta (0), Alpha (0) and beta (10) are listed as conferences 1, 3 and 4; Sysop (2,
// level 999) and Gamma (5, level 20) are left out.
TEST_F(ConferencesTest, ListHoldsWhatTheCallerMayEnterInHisOrder) {
  Conference readOnly = Make(0);
  readOnly.MsgEntrySecurity = 100;
  readOnly.AliasConference = true;
  WriteConferences({{"zeta", Make(0)}, {"Sysop", Make(999)}, {"Alpha", readOnly}, {"beta", Make(10)}, {"Gamma", Make(20)}});
  host::Drop.SecurityLevel = 10;
  LoadConferenceList(false);
  std::vector<int> numbers;
  for (const auto& e : ConferenceList) numbers.push_back(e.Number);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(ConferenceIsReadOnly(3));
  EXPECT_FALSE(ConferenceIsReadOnly(4));
  EXPECT_TRUE(ConferenceIsAlias(3));
  // Positions are 1-based in the list: conference 4 is third. Conference 2 is not listed, so its
  // position is 3 + 1 = 4.
  EXPECT_EQ(ConferencePosition(4), 3);
  EXPECT_EQ(ConferencePosition(2), 4);  // not listed: count + 1
  EXPECT_FALSE(ConferenceInList(2));

  SortConferenceList(true);  // by name, byte order: capitals first
  std::vector<std::string> names;
  for (const auto& e : ConferenceList) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  SortConferenceList(false);
  EXPECT_EQ(ConferenceList.front().Number, 1);
  // The name comes from the records, so Gamma is found though it is not listed.
  EXPECT_EQ(ConferenceNameOf(5), "Gamma");
}

TEST_F(ConferencesTest, ListGrowsPastAThousand) {
  std::vector<std::pair<std::string, Conference>> many;
  // 1200 records show that the list is not capped at a thousand and that numbering runs on to
  // 1200.
  for (int i = 0; i < 1200; ++i) many.push_back({"C" + std::to_string(i), Make(0)});
  WriteConferences(many);
  LoadConferenceList(false);
  EXPECT_EQ(ConferenceList.size(), 1200u);
  EXPECT_EQ(ConferenceList.back().Number, 1200);
}

}  // namespace
