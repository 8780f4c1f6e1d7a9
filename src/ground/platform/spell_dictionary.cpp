// Hunspell through the dynamic loader, and iconv for the encodings.
#include "platform/spell_dictionary.h"

#include <hunspell/hunspell.h>
#include <iconv.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "platform/feature_library.h"

namespace platform {

namespace {

// Indexes into SpellSlots; the last enumerator, SpellFunctions, is the slot count.
enum SpellFunction { Create, Destroy, Spell, Encoding, Suggest, FreeList, Add, SpellFunctions };
// Null until LoadFeatureLibrary fills the slots from the symbol table in OpenSpellDictionary. HUN
// must not be used before a successful load.
std::array<void*, SpellFunctions> SpellSlots{};
FeatureLibrary SpellLibrary;

// Casts a slot to the pointer type of the Hunspell function declared in hunspell.h, so every call
// is type-checked against the library's own declaration.
#define HUN(name, slot) (*reinterpret_cast<decltype(&::name)>(SpellSlots[slot]))

// Only one dictionary is open at a time, held module-wide. A null Handle means closed, and a
// descriptor of -1 means not opened.
struct OpenDictionary {
  Hunhandle* Handle = nullptr;
  std::string Base;
  std::string Encoding;  // iconv's name for the dictionary's encoding
  iconv_t ToDictionary = reinterpret_cast<iconv_t>(-1);
  iconv_t FromDictionary = reinterpret_cast<iconv_t>(-1);
};
OpenDictionary Dictionary;

// Resets the shift state, then converts in 256-byte chunks. E2BIG only means the chunk filled, so
// the loop appends it and carries on. EILSEQ/EINVAL fail, as does a positive count of irreversible
// substitutions. The last call flushes any closing shift sequence. Empty input yields an empty
// result and true.
bool Convert(iconv_t descriptor, std::string_view text, std::string& out) {
  out.clear();
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  std::string in(text);
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  std::array<char, 256> buffer{};
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    std::size_t done = ::iconv(descriptor, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    // A conversion that would need a substitute is no conversion.
    if (done != static_cast<std::size_t>(-1) && done > 0) return false;
  }
  char* outPtr = buffer.data();
  std::size_t outLeft = buffer.size();
  ::iconv(descriptor, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer.data(), buffer.size() - outLeft);
  return true;
}

// Hunspell names some encodings its own way.
std::string IconvName(std::string name) {
  // Upper-cases ASCII only: "microsoft-cp1251" becomes "CP1251", and an empty name becomes
  // ISO-8859-1.
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (name.starts_with("MICROSOFT-")) name = name.substr(10);
  if (name == "ISCII-DEVANAGARI") name = "ISCII";
  return name.empty() ? std::string("ISO-8859-1") : name;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  // Only a regular file passes; a directory named x.aff does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool ConvertEncoding(std::string_view text, const char* from, const char* to, std::string& out) {
  // iconv_open takes the target first; a fresh descriptor is opened and closed on every call.
  iconv_t descriptor = ::iconv_open(to, from);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return false;
  bool ok = Convert(descriptor, text, out);
  ::iconv_close(descriptor);
  return ok;
}

bool OpenSpellDictionary(const std::string& base, std::string& failure) {
  // An open dictionary with the same base is kept. Any other request closes the current one first,
  // so a failed open leaves none open.
  if (Dictionary.Handle != nullptr && Dictionary.Base == base) return true;
  CloseSpellDictionary();
  static const LibrarySymbol symbols[] = {
      {"Hunspell_create", &SpellSlots[Create]},     {"Hunspell_destroy", &SpellSlots[Destroy]},
      {"Hunspell_spell", &SpellSlots[Spell]},       {"Hunspell_get_dic_encoding", &SpellSlots[Encoding]},
      {"Hunspell_suggest", &SpellSlots[Suggest]},   {"Hunspell_free_list", &SpellSlots[FreeList]},
      {"Hunspell_add", &SpellSlots[Add]},
  };
  if (!LoadFeatureLibrary(SpellLibrary, "Spelling (Hunspell)", "VOREK_LIBHUNSPELL",
                          {"libhunspell-1.7.so.0", "libhunspell-1.6.so.0", "libhunspell.so"}, symbols)) {
    failure = SpellLibrary.Failure;
    return false;
  }
  const std::string aff = base + ".aff", dic = base + ".dic";
  if (!IsFile(aff) || !IsFile(dic)) {
    // When both files are missing, the .aff is the one named.
    failure = "Spelling dictionary " + base + " is not installed (no " + (IsFile(aff) ? dic : aff) + ")";
    return false;
  }
  Hunhandle* handle = HUN(Hunspell_create, Create)(aff.c_str(), dic.c_str());
  if (handle == nullptr) {
    failure = "Spelling dictionary " + base + " cannot be read";
    return false;
  }
  const char* encoding = HUN(Hunspell_get_dic_encoding, Encoding)(handle);
  // A null encoding falls through IconvName to ISO-8859-1.
  Dictionary.Encoding = IconvName(encoding != nullptr ? encoding : "");
  Dictionary.ToDictionary = ::iconv_open(Dictionary.Encoding.c_str(), "CP437");
  Dictionary.FromDictionary = ::iconv_open("CP437", Dictionary.Encoding.c_str());
  if (Dictionary.ToDictionary == reinterpret_cast<iconv_t>(-1) ||
      Dictionary.FromDictionary == reinterpret_cast<iconv_t>(-1)) {
    failure = "Spelling dictionary " + base + " is in an encoding this system cannot convert (" + Dictionary.Encoding + ")";
    // The handle is destroyed here because Dictionary.Handle is not yet set. CloseSpellDictionary
    // then closes whichever descriptor did open.
    HUN(Hunspell_destroy, Destroy)(handle);
    CloseSpellDictionary();
    return false;
  }
  // Handle and Base are stored last, so SpellDictionaryOpen turns true only once both converters
  // exist.
  Dictionary.Handle = handle;
  Dictionary.Base = base;
  return true;
}

bool SpellDictionaryOpen() { return Dictionary.Handle != nullptr; }

void CloseSpellDictionary() {
  if (Dictionary.Handle != nullptr) HUN(Hunspell_destroy, Destroy)(Dictionary.Handle);
  if (Dictionary.ToDictionary != reinterpret_cast<iconv_t>(-1)) ::iconv_close(Dictionary.ToDictionary);
  if (Dictionary.FromDictionary != reinterpret_cast<iconv_t>(-1)) ::iconv_close(Dictionary.FromDictionary);
  Dictionary = OpenDictionary{};
}

bool DictionaryKnows(std::string_view cp437Word) {
  // With no dictionary open every word counts as known; a word that cannot be converted counts as
  // unknown.
  if (Dictionary.Handle == nullptr) return true;
  std::string word;
  if (!Convert(Dictionary.ToDictionary, cp437Word, word)) return false;
  return HUN(Hunspell_spell, Spell)(Dictionary.Handle, word.c_str()) != 0;
}

std::vector<std::string> DictionarySuggestions(std::string_view cp437Word, std::size_t limit) {
  std::vector<std::string> out;
  std::string word;
  if (Dictionary.Handle == nullptr || !Convert(Dictionary.ToDictionary, cp437Word, word)) return out;
  char** list = nullptr;
  int count = HUN(Hunspell_suggest, Suggest)(Dictionary.Handle, &list, word.c_str());
  for (int i = 0; i < count && out.size() < limit; ++i) {
    std::string back;
    // A suggestion that code page 437 cannot hold, or that converts to nothing, is skipped without
    // using up the limit.
    if (list[i] == nullptr || !Convert(Dictionary.FromDictionary, list[i], back) || back.empty()) continue;
    out.push_back(back);
  }
  // The list is freed with the count Hunspell returned, not the number kept.
  if (list != nullptr) HUN(Hunspell_free_list, FreeList)(Dictionary.Handle, &list, count);
  return out;
}

void AddDictionaryWord(std::string_view cp437Word) {
  std::string word;
  // Does nothing when closed or unconvertible. The word lives only in the handle and is gone after
  // CloseSpellDictionary.
  if (Dictionary.Handle == nullptr || !Convert(Dictionary.ToDictionary, cp437Word, word)) return;
  HUN(Hunspell_add, Add)(Dictionary.Handle, word.c_str());
}

}  // namespace platform
