// The caller's place in the profile file USERS.ZOT.
#pragma once

#include <cstdint>

namespace users {

// Record number of the caller's profile in USERS.ZOT, counted from 0.
inline std::int32_t CurrentProfileIndex = 0;

// The caller lists conferences by name rather than by number.
inline bool ConfSortByName = false;

}  // namespace users
