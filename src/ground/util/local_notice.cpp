/*
 * A single function pointer, set by the terminal, receives every notice; until one is set, notices
 * are dropped.
 */
#include "util/local_notice.h"

namespace util {

namespace {
void (*Sink)(std::string_view) = nullptr;
}  // namespace

void SetLocalNoticeSink(void (*sink)(std::string_view text)) { Sink = sink; }

void LocalNotice(std::string_view text) {
  if (Sink != nullptr) Sink(text);
}

}  // namespace util
