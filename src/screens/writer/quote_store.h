// The quote store: lines offered for quoting or as taglines, each with a
// selected mark. Filled from the message being answered or from the
// caller's tagline file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace writer {

struct QuoteLine {
  std::string Text;  // at most 80 characters
  bool Selected = false;
};

inline constexpr std::size_t QuoteStoreCapacity = 300;
inline constexpr std::size_t QuoteLineLimit = 80;

inline std::vector<QuoteLine> QuoteStore;

}  // namespace writer
