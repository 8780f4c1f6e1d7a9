// The network address a message came from, read from its origin line.
#pragma once

#include <string>
#include <vector>

namespace msgbase {

// From the last line beginning " * Origin:": the text after "Node_ID: ", or
// the first parenthesized part of at least four characters (looking on into
// the next parenthesized part and the following line). Empty when none.
std::string OriginAddress(const std::vector<std::string>& lines);

}  // namespace msgbase
