// The thread index: one pass over the headers, a union of linked
// messages, each thread's readable members chained in order.
#include "msgbase/threads.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "platform/dos_files.h"
#include "util/byte_codec.h"
#include "util/text_search.h"

namespace msgbase {

namespace {

// Headers read at once: a quarter megabyte, whatever the conference's size,
// still in the cache while its subjects are gone through.
constexpr std::size_t HeadersPerRead = 1024;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// A text field of a header, without copying: its length byte, then its
// characters (never more than the field holds).
std::string_view Field(const std::byte* header, std::size_t at, std::size_t capacity) {
  std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(header[at]), capacity);
  return {reinterpret_cast<const char*>(header + at + 1), length};
}

HeaderGlance Glance(const std::byte* header) {
  util::ConstBytes bytes(header, MessageHeader::Size);
  HeaderGlance g;
  g.Number = util::ReadS32Le(bytes, HeaderAt::MessageNumber);
  g.Original = util::ReadS32Le(bytes, HeaderAt::OriginalNumber);
  g.To = Field(header, HeaderAt::To, 30);
  g.From = Field(header, HeaderAt::From, 30);
  g.Subject = Field(header, HeaderAt::Subject, 40);
  g.Private = header[HeaderAt::Private] != std::byte{0};
  g.Deleted = header[HeaderAt::Deleted] != std::byte{0};
  return g;
}

// Letters in one case, as the search folds them, looked up by byte; a
// blank (and NUL, never part of a shown subject) is 0: no part of a key.
struct FoldTable {
  unsigned char Byte[256];
  FoldTable() {
    for (int b = 0; b < 256; ++b)
      Byte[b] = Blank(static_cast<char>(b)) || b == 0 ? 0 : util::FoldCp437(static_cast<unsigned char>(b));
  }
};
const FoldTable Folds;

// A subject's key: what ThreadSubject leaves, blanks out, letters folded,
// hashed a word at a time. 0 for a subject with nothing left (such
// messages join by reference only).
std::uint64_t SubjectKey(std::string_view subject) {
  subject = ThreadSubject(subject);
  const std::size_t length = std::min<std::size_t>(subject.size(), 40);  // a subject field's most
  const auto* bytes = reinterpret_cast<const unsigned char*>(subject.data());
  unsigned char packed[48];
  std::memset(packed, 0, sizeof packed);
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char folded = Folds.Byte[bytes[i]];
    packed[n] = folded;
    n += folded != 0 ? 1 : 0;
  }
  if (n == 0) return 0;
  packed[n] = 0;  // a blank written last is not part of the key
  std::uint64_t hash = n * 0x9e3779b97f4a7c15ull;
  for (std::size_t at = 0; at < n; at += 8) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b) word |= static_cast<std::uint64_t>(packed[at + b]) << (8 * b);
    hash = (hash ^ word) * 0xff51afd7ed558ccdull;
    hash ^= hash >> 32;
  }
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 29;
  return hash == 0 ? 1 : hash;
}

// Subject keys to the first record that had them: open addressing, a
// key and its record side by side (one line fetched a lookup), grown to
// stay at most half full, so it holds about twice the distinct subjects.
class SubjectTable {
 public:
  SubjectTable() { Slots.assign(4096, Slot{}); }
  void Prefetch(std::uint64_t key) const { __builtin_prefetch(&Slots[key & (Slots.size() - 1)]); }
  // The record first seen with `key` (never 0), or `record` itself when it
  // is the first.
  std::int32_t FirstWith(std::uint64_t key, std::int32_t record) {
    const std::size_t mask = Slots.size() - 1;
    for (std::size_t at = key & mask;; at = (at + 1) & mask) {
      Slot& slot = Slots[at];
      if (slot.Key == key) return slot.Record;
      if (slot.Key == 0) {
        slot = Slot{key, record};
        if (++Used * 2 > Slots.size()) Grow();
        return record;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t Key = 0;
    std::int32_t Record = 0;
  };
  void Grow() {
    std::vector<Slot> old(Slots.size() * 2);
    old.swap(Slots);
    const std::size_t mask = Slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.Key == 0) continue;
      std::size_t at = slot.Key & mask;
      while (Slots[at].Key != 0) at = (at + 1) & mask;
      Slots[at] = slot;
    }
  }
  std::vector<Slot> Slots;
  std::size_t Used = 0;
};

std::int32_t Find(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[static_cast<std::size_t>(x)] != x) {
    auto& up = parent[static_cast<std::size_t>(x)];
    up = parent[static_cast<std::size_t>(up)];  // halving the path as it goes
    x = up;
  }
  return x;
}

// The earlier record stays the root: a thread's first message is its root.
void Join(std::vector<std::int32_t>& parent, std::int32_t a, std::int32_t b) {
  a = Find(parent, a);
  b = Find(parent, b);
  if (a == b) return;
  if (a < b) parent[static_cast<std::size_t>(b)] = a;
  else parent[static_cast<std::size_t>(a)] = b;
}

}  // namespace

std::string_view ThreadSubject(std::string_view subject) {
  for (;;) {
    while (!subject.empty() && Blank(subject.front())) subject.remove_prefix(1);
    if (subject.size() >= 3 && (subject[0] == 'R' || subject[0] == 'r') && (subject[1] == 'E' || subject[1] == 'e') &&
        subject[2] == ':') {
      subject.remove_prefix(3);
      continue;
    }
    return subject;
  }
}

bool SameThreadSubject(std::string_view a, std::string_view b) {
  std::uint64_t key = SubjectKey(a);
  return key != 0 && key == SubjectKey(b);
}

bool BuildThreadIndex(ThreadIndex& index, bool (*mayRead)(const HeaderGlance&),
                      std::string& failure) {
  index = ThreadIndex{};
  const std::string path = MessageBase.MessageBasePath + ".PTR";
  platform::FileHandle file;
  platform::DosError error = platform::OpenForReading(path, file);
  std::uint64_t size = 0;
  std::int64_t changed = 0;
  if (error == platform::DosOk) error = platform::FileChangeStamp(file, size, changed);
  if (error != platform::DosOk) {
    failure = platform::FailureText(error, "cannot read " + platform::ResolvePath(path));
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(size / MessageHeader::Size);
  index.Numbers.resize(n);
  index.Readable.resize(n);
  index.Next.resize(n);  // holds each record's reference until the chains are made
  std::vector<std::int32_t> parent(n);
  SubjectTable bySubject;
  std::vector<std::byte> block(HeadersPerRead * MessageHeader::Size);
  std::vector<std::uint64_t> keys(HeadersPerRead);
  std::size_t record = 0;
  while (record < n) {
    std::size_t want = std::min(HeadersPerRead, n - record) * MessageHeader::Size;
    std::size_t got = 0;
    error = platform::ReadSomeAt(file, static_cast<std::uint64_t>(record) * MessageHeader::Size,
                                 std::span(block).first(want), got);
    if (error != platform::DosOk) {
      failure = platform::FailureText(error, "cannot read " + platform::ResolvePath(path));
      index = ThreadIndex{};
      return false;
    }
    const std::size_t headers = got / MessageHeader::Size;
    if (headers == 0) break;  // the file is shorter than it was: what is there counts
    // The subjects' keys first, their places in the table asked for ahead,
    // then the table looked at: its lines come in while the keys are made.
    for (std::size_t h = 0; h < headers; ++h) {
      const std::byte* header = block.data() + h * MessageHeader::Size;
      keys[h] = SubjectKey(Field(header, HeaderAt::Subject, 40));
      if (keys[h] != 0) bySubject.Prefetch(keys[h]);
    }
    for (std::size_t h = 0; h < headers; ++h, ++record) {
      HeaderGlance g = Glance(block.data() + h * MessageHeader::Size);
      auto i = static_cast<std::int32_t>(record);
      index.Numbers[record] = g.Number;
      index.Next[record] = g.Original;
      parent[record] = i;
      index.Readable[record] = mayRead(g);
      // Only subjects join in this pass, each record to the first with its
      // subject, so that first one is still a root.
      if (keys[h] != 0) parent[record] = bySubject.FirstWith(keys[h], i);
    }
  }
  const std::size_t count = record;
  index.Numbers.resize(count);
  index.Readable.resize(count);
  index.Next.resize(count);
  parent.resize(count);
  bySubject = SubjectTable();

  // References: a number names the record with it (numbers rise with the
  // records, as the store numbers them; a base that is not so is looked up
  // through a map).
  const bool ordered = std::is_sorted(index.Numbers.begin(), index.Numbers.end());
  std::unordered_map<std::int32_t, std::int32_t> byNumber;
  if (!ordered)
    for (std::size_t i = 0; i < count; ++i) byNumber.emplace(index.Numbers[i], static_cast<std::int32_t>(i));
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t wanted = index.Next[i];
    if (wanted <= 0 || wanted == index.Numbers[i]) continue;
    std::int32_t j = -1;
    if (ordered) {
      // Numbers mostly run without gaps: where the number would be then is
      // looked at first.
      std::int64_t guess = static_cast<std::int64_t>(wanted) - index.Numbers.front();
      if (guess >= 0 && static_cast<std::size_t>(guess) < count && index.Numbers[static_cast<std::size_t>(guess)] == wanted) {
        j = static_cast<std::int32_t>(guess);
      } else {
        auto it = std::lower_bound(index.Numbers.begin(), index.Numbers.end(), wanted);
        if (it != index.Numbers.end() && *it == wanted) j = static_cast<std::int32_t>(it - index.Numbers.begin());
      }
    } else if (auto it = byNumber.find(wanted); it != byNumber.end()) {
      j = it->second;
    }
    if (j >= 0) Join(parent, static_cast<std::int32_t>(i), j);
  }

  // Each thread's readable members chained in order, by the thread's
  // first record (its root). A record's parent is never after it, so
  // going up the records, its parent already names its root.
  struct Root {
    std::int32_t Head = -1, Tail = -1, Count = 0;
  };
  std::vector<Root> roots(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t root = parent[static_cast<std::size_t>(parent[i])];
    parent[i] = root;
    index.Next[i] = -1;
    if (!index.Readable[i]) continue;
    Root& r = roots[static_cast<std::size_t>(root)];
    if (r.Tail >= 0) index.Next[static_cast<std::size_t>(r.Tail)] = static_cast<std::int32_t>(i);
    else r.Head = static_cast<std::int32_t>(i);
    r.Tail = static_cast<std::int32_t>(i);
    ++r.Count;
  }
  // The threads in the order of their latest messages: a record that is
  // its thread's last readable one stands for it, and records come in
  // order. Each record then names its thread's place among them (-1 for a
  // thread with nothing the caller may read).
  for (std::size_t i = 0; i < count; ++i) {
    Root& r = roots[static_cast<std::size_t>(parent[i])];
    if (r.Tail == static_cast<std::int32_t>(i)) {
      index.Threads.push_back(ThreadSummary{r.Head, r.Tail, r.Count});
      r.Count = -static_cast<std::int32_t>(index.Threads.size());  // its place, from here on
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Root& r = roots[static_cast<std::size_t>(parent[i])];
    parent[i] = r.Tail >= 0 ? -r.Count - 1 : -1;
  }
  index.Thread = std::move(parent);
  index.BasePath = MessageBase.MessageBasePath;
  index.PtrSize = size;
  index.PtrChanged = changed;
  return true;
}

bool ThreadIndexFresh(const ThreadIndex& index) {
  if (index.BasePath.empty() || index.BasePath != MessageBase.MessageBasePath) return false;
  std::uint64_t size = 0;
  std::int64_t changed = 0;
  if (platform::FileChangeStamp(index.BasePath + ".PTR", size, changed) != platform::DosOk) return false;
  return size == index.PtrSize && changed == index.PtrChanged;
}

std::int32_t ThreadOf(const ThreadIndex& index, std::int32_t record) {
  if (record < 0 || static_cast<std::size_t>(record) >= index.Thread.size() ||
      !index.Readable[static_cast<std::size_t>(record)])
    return -1;
  return index.Thread[static_cast<std::size_t>(record)];
}

std::vector<std::int32_t> ThreadMembers(const ThreadIndex& index, std::int32_t record) {
  std::vector<std::int32_t> members;
  std::int32_t t = ThreadOf(index, record);
  if (t < 0) return members;
  for (std::int32_t r = index.Threads[static_cast<std::size_t>(t)].First; r >= 0; r = index.Next[static_cast<std::size_t>(r)])
    members.push_back(r);
  return members;
}

void PlaceInThread(const ThreadIndex& index, std::int32_t record, std::int32_t& place, std::int32_t& count) {
  place = count = 0;
  std::int32_t t = ThreadOf(index, record);
  if (t < 0) return;
  const ThreadSummary& s = index.Threads[static_cast<std::size_t>(t)];
  count = s.Count;
  for (std::int32_t r = s.First; r >= 0; r = index.Next[static_cast<std::size_t>(r)]) {
    ++place;
    if (r == record) return;
  }
}

std::int32_t NextInThread(const ThreadIndex& index, std::int32_t record) {
  if (record < 0 || static_cast<std::size_t>(record) >= index.Next.size()) return -1;
  return index.Readable[static_cast<std::size_t>(record)] ? index.Next[static_cast<std::size_t>(record)] : -1;
}

std::int32_t PreviousInThread(const ThreadIndex& index, std::int32_t record) {
  std::int32_t t = ThreadOf(index, record);
  if (t < 0) return -1;
  std::int32_t previous = -1;
  for (std::int32_t r = index.Threads[static_cast<std::size_t>(t)].First; r >= 0 && r != record;
       r = index.Next[static_cast<std::size_t>(r)])
    previous = r;
  return previous;
}

std::vector<std::int32_t> NewByThread(const ThreadIndex& index, std::int32_t lastRead) {
  std::vector<std::int32_t> walk;
  for (const ThreadSummary& s : index.Threads)
    for (std::int32_t r = s.First; r >= 0; r = index.Next[static_cast<std::size_t>(r)])
      if (index.Numbers[static_cast<std::size_t>(r)] > lastRead) walk.push_back(r);
  return walk;
}

std::int32_t LastReadAfter(const ThreadIndex& index, std::int32_t lastRead, const std::vector<bool>& read) {
  std::int32_t reached = lastRead;
  for (std::size_t i = 0; i < index.Numbers.size(); ++i) {
    if (index.Numbers[i] <= lastRead) continue;
    if (!index.Readable[i]) continue;  // another's private mail is passed over
    if (i >= read.size() || !read[i]) break;
    reached = std::max(reached, index.Numbers[i]);
  }
  return reached;
}

}  // namespace msgbase
