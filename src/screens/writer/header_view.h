// The sysop's view of every field of the reader's current message header,
// the beginning of a header editor: nothing is changed.
#pragma once

namespace writer {

void ShowHeaderEditor();

}  // namespace writer
