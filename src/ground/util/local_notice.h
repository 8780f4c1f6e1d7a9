// A line for the sysop's local screen from code that has no screen (the
// records): the terminal says where such lines go when it starts.
#pragma once

#include <string_view>

namespace util {

void SetLocalNoticeSink(void (*sink)(std::string_view text));
// Said through the sink; nowhere when none is set.
void LocalNotice(std::string_view text);

}  // namespace util
