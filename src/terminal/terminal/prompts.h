// The small interactive pieces every screen uses: one-key prompts, the
// number prompt, the command-key translator of the list and reader screens,
// a box, coloured display text, notices, the prompt area and the chime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

bool AskYesNo(bool defaultYes);
char AskMaleFemale();
void PressEnter();
// One turn of a wait for a lock another node holds: `notice` is said once,
// after two seconds; false when the caller's time is up or the session
// has ended (stop waiting), else true after a short pause.
bool WaitForAnotherNode(int waitedMs, bool& told, std::string_view notice);
std::string YesNoText(bool flag);
// A key from `allowed` (upper-cased), or 0; does not wait.
std::uint8_t GetHotKey(std::string_view allowed);
// Ask until low <= number <= high or the session ends.
void AskNumberInRange(std::uint8_t& number, int low, int high, int width);
void AskNumberInRange(std::uint16_t& number, int low, int high, int width);
void AskNumberInRange(std::int16_t& number, int low, int high, int width);

// Command codes of ReadCommandKey.
namespace Command {
inline constexpr std::uint16_t Quit = 0, None = 1, Next = 2, Previous = 3, PageForward = 4, PageBack = 5,
                               Help = 7, SystemInfo = 112, UserQuery = 116, HelpKey = 119,
                               PersonalInfo = 120, CursorUp = 121, CursorDown = 122, CursorRight = 123,
                               CursorLeft = 124, Expert = 128, Home = 130, End = 131, Search = 132,
                               ThreadPrevious = 133, ThreadNext = 134, ThreadList = 135, LineSelected = 255;
}

// The translator's state, kept for the whole session.
struct CommandKeyState {
  std::uint8_t PreviousKey = 0;
  bool EscapeBracket = false;
  std::uint16_t SelectedLine = 0;  // set by Ctrl-K and a letter
};
extern CommandKeyState CommandKeys;

// Reads at most one key (and a scan code) and returns its command code.
std::uint16_t ReadCommandKey();

// The item and page keys of a list shown 21 entries to a page, `top` the
// first one shown and always 1 + 21k: next and previous stay on the page,
// forward and back go a page on, to its first entry, and Ctrl-K with a
// letter picks a row. `moved` or `paged` is set when the cursor or the page
// changed; false for any other key.
bool MoveInPagedList(std::uint16_t command, std::int32_t count, std::int32_t& top, std::int32_t& current,
                     bool& moved, bool& paged);

void DrawBox(int x1, int y1, int x2, int y2);
// A list's screen: cleared, its title bar on row 1 and its key legend on
// row 24, both in the bar colours.
void DrawListFrame(std::string_view title, std::string_view legend);
// A menu's screen: cleared, its title on row 1 in the first bar colours,
// the cursor left at the end of the title.
void DrawTitleBar(std::string_view title);
// Display text: 0x01 switches to the special colour, 0x02 back.
void SendColoured(std::string_view text);
void ShowNotice(std::string_view text, int seconds);
void PromptArea();
void Chime();

}  // namespace terminal
