// The thread index: one pass over the headers, a union of linked
// messages, each thread's readable members chained in order.
#include "msgbase/threads.h"

#include <algorithm>
#include <unordered_map>

#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "platform/dos_files.h"
#include "util/byte_codec.h"
#include "util/text_search.h"

namespace msgbase {

namespace {

// Headers read at once: a megabyte, whatever the conference's size.
constexpr std::size_t HeadersPerRead = 4096;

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

// A subject's key: what ThreadSubject leaves, blanks out, letters folded.
// 0 for a subject with nothing left (such messages join by reference only).
std::uint64_t SubjectKey(std::string_view subject) {
  std::uint64_t hash = 14695981039346656037ull;
  bool any = false;
  for (char c : ThreadSubject(subject)) {
    if (Blank(c)) continue;
    hash ^= util::FoldCp437(static_cast<unsigned char>(c));
    hash *= 1099511628211ull;
    any = true;
  }
  return any ? (hash == 0 ? 1 : hash) : 0;
}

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

bool BuildThreadIndex(ThreadIndex& index, const std::function<bool(const HeaderGlance&)>& mayRead,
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
  std::vector<std::int32_t> parent(n), original(n);
  std::unordered_map<std::uint64_t, std::int32_t> bySubject;
  std::vector<std::byte> block(HeadersPerRead * MessageHeader::Size);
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
    if (got < MessageHeader::Size) break;  // the file is shorter than it was: what is there counts
    for (std::size_t at = 0; at + MessageHeader::Size <= got; at += MessageHeader::Size, ++record) {
      HeaderGlance g = Glance(block.data() + at);
      auto i = static_cast<std::int32_t>(record);
      index.Numbers[record] = g.Number;
      original[record] = g.Original;
      parent[record] = i;
      index.Readable[record] = mayRead(g);
      if (std::uint64_t key = SubjectKey(g.Subject); key != 0) {
        auto [found, fresh] = bySubject.try_emplace(key, i);
        if (!fresh) Join(parent, found->second, i);
      }
    }
  }
  index.Numbers.resize(record);
  index.Readable.resize(record);
  parent.resize(record);
  const std::size_t count = record;

  // References: a number names the record with it (numbers rise with the
  // records, as the store numbers them; a base that is not so is looked up
  // through a map).
  const bool ordered = std::is_sorted(index.Numbers.begin(), index.Numbers.end());
  std::unordered_map<std::int32_t, std::int32_t> byNumber;
  if (!ordered)
    for (std::size_t i = 0; i < count; ++i) byNumber.emplace(index.Numbers[i], static_cast<std::int32_t>(i));
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t wanted = original[i];
    if (wanted <= 0 || wanted == index.Numbers[i]) continue;
    std::int32_t j = -1;
    if (ordered) {
      auto it = std::lower_bound(index.Numbers.begin(), index.Numbers.end(), wanted);
      if (it != index.Numbers.end() && *it == wanted) j = static_cast<std::int32_t>(it - index.Numbers.begin());
    } else if (auto it = byNumber.find(wanted); it != byNumber.end()) {
      j = it->second;
    }
    if (j >= 0) Join(parent, static_cast<std::int32_t>(i), j);
  }
  original = {};

  // Each thread's readable members chained in order, and its summary.
  index.Thread.resize(count);
  index.Next.assign(count, -1);
  std::vector<std::int32_t> last(count, -1), members(count, 0), first(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t root = Find(parent, static_cast<std::int32_t>(i));
    index.Thread[i] = root;
    if (!index.Readable[i]) continue;
    auto r = static_cast<std::size_t>(root);
    if (last[r] >= 0) index.Next[static_cast<std::size_t>(last[r])] = static_cast<std::int32_t>(i);
    else first[r] = static_cast<std::int32_t>(i);
    last[r] = static_cast<std::int32_t>(i);
    ++members[r];
  }
  for (std::size_t r = 0; r < count; ++r)
    if (members[r] > 0) index.Threads.push_back({first[r], last[r], members[r]});
  std::sort(index.Threads.begin(), index.Threads.end(),
            [](const ThreadSummary& a, const ThreadSummary& b) { return a.Latest < b.Latest; });
  index.SummaryOf.reserve(index.Threads.size());
  for (std::size_t t = 0; t < index.Threads.size(); ++t)
    index.SummaryOf.emplace(index.Thread[static_cast<std::size_t>(index.Threads[t].First)], static_cast<std::int32_t>(t));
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
  auto found = index.SummaryOf.find(index.Thread[static_cast<std::size_t>(record)]);
  return found == index.SummaryOf.end() ? -1 : found->second;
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
