// Linux stand-ins for the DOS file services: path mapping, error numbers,
// record files and text files.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string JoinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

// What a directory held when it was last listed, by folded name, with the
// directory's modification time then: any entry created, removed or renamed
// in it (by us, another node or the host) changes that time, and the
// directory is listed afresh. So a lookup in a large directory whose names
// differ in case from what the program asks for costs a stat, not a listing.
struct DirectoryListing {
  struct timespec Modified {};
  struct timespec ListedAt {};
  std::unordered_map<std::string, std::vector<std::string>> Names;  // folded name -> names on disk
};

std::unordered_map<std::string, DirectoryListing>& Listings() {
  static std::unordered_map<std::string, DirectoryListing> listings;
  return listings;
}

const DirectoryListing* ListingOf(const std::string& dir) {
  std::string path = dir.empty() ? "." : dir;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Listings().erase(path);
    return nullptr;
  }
  auto& listings = Listings();
  auto it = listings.find(path);
  // A listing made within a moment of the directory's last change may have
  // missed a second change in the same tick of the file system's clock: it
  // is not trusted. The kernel stamps in ticks of a few milliseconds; a
  // time without nanoseconds may come from a file system that keeps whole
  // (or even two) seconds.
  if (it != listings.end() && it->second.Modified.tv_sec == st.st_mtim.tv_sec &&
      it->second.Modified.tv_nsec == st.st_mtim.tv_nsec) {
    long long sinceChangeMs = (it->second.ListedAt.tv_sec - st.st_mtim.tv_sec) * 1000LL +
                              (it->second.ListedAt.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
    if (sinceChangeMs > (st.st_mtim.tv_nsec == 0 ? 2500 : 100)) return &it->second;
  }
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return nullptr;
  if (listings.size() > 256) listings.clear();  // a bound on what is remembered
  DirectoryListing& listing = listings[path];
  listing = DirectoryListing{};
  listing.Modified = st.st_mtim;
  ::clock_gettime(CLOCK_REALTIME, &listing.ListedAt);
  while (dirent* e = ::readdir(d)) listing.Names[Folded(e->d_name)].emplace_back(e->d_name);
  ::closedir(d);
  for (auto& [folded, names] : listing.Names) std::sort(names.begin(), names.end());
  return &listing;
}

// The entry of `dir` whose name equals `name` without regard to letter case;
// among several, the first in byte order, so the choice never depends on the
// order the file system lists them in. With `directoryOnly`, entries that
// are not directories (or links to one) are passed over.
std::string FindIgnoringCase(const std::string& dir, std::string_view name, bool directoryOnly) {
  const DirectoryListing* listing = ListingOf(dir);
  if (listing == nullptr) return {};
  auto it = listing->Names.find(Folded(name));
  if (it == listing->Names.end()) return {};
  for (const std::string& entry : it->second)
    if (!directoryOnly || IsDirectory(JoinPath(dir, entry))) return entry;
  return {};
}

std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Directories that had to be matched without regard to case, as written
// and as found on disk. A file in one costs no walk up its ancestors: its
// name is looked up in the directory's listing as last taken, trusted until
// it fails (a name not in it, or a file that is not there), and then taken
// afresh; a directory that is gone is forgotten and matched again.
std::unordered_map<std::string, std::string>& MatchedDirectories() {
  static std::unordered_map<std::string, std::string> directories;
  return directories;
}

void RememberDirectory(const std::string& literal, const std::string& resolved) {
  if (literal == resolved || literal.empty()) return;
  auto& directories = MatchedDirectories();
  if (directories.size() >= 4096) directories.clear();  // a bound on what is remembered
  directories[literal] = resolved;
}

// The listing of `dir` as last taken, without looking at the directory.
const DirectoryListing* HeldListing(const std::string& dir) {
  auto it = Listings().find(dir.empty() ? "." : dir);
  return it == Listings().end() ? nullptr : &it->second;
}

// The name of `name`'s entry in a listing: itself when it is there, else
// the first in byte order of those equal to it without regard to case.
const std::string* EntryIn(const DirectoryListing& listing, std::string_view name) {
  auto it = listing.Names.find(Folded(name));
  if (it == listing.Names.end()) return nullptr;
  for (const std::string& entry : it->second)
    if (entry == name) return &entry;
  return &it->second.front();
}

// A literal path whose directory was matched before: the path on disk, from
// the listing as held (`fresh`: as it is now, at the cost of a look at the
// directory; opens take the held one and look again only when it fails).
// Nothing when the directory is not one we matched, or is gone.
std::optional<std::string> InMatchedDirectory(const std::string& literal, bool fresh) {
  auto slash = literal.find_last_of('/');
  if (slash == std::string::npos || slash + 1 >= literal.size()) return std::nullopt;
  auto known = MatchedDirectories().find(literal.substr(0, slash));
  if (known == MatchedDirectories().end()) return std::nullopt;
  const std::string& directory = known->second;
  std::string_view name(literal.data() + slash + 1, literal.size() - slash - 1);
  const DirectoryListing* listing = fresh ? nullptr : HeldListing(directory);
  const std::string* entry = listing != nullptr ? EntryIn(*listing, name) : nullptr;
  if (entry == nullptr) {
    // Not in the listing as held: perhaps created since.
    listing = ListingOf(directory);
    if (listing == nullptr) {
      MatchedDirectories().erase(known);
      return std::nullopt;
    }
    entry = EntryIn(*listing, name);
  }
  return JoinPath(directory, entry != nullptr ? *entry : std::string(name));
}

}  // namespace

namespace {

struct Failure {
  DosError Error = DosOk;
  FileOp Op = FileOp::Other;
  std::string Path;  // the Linux path, when known
  std::string Text;  // the system's words
};
thread_local Failure LastFailure;

// The file an open descriptor names, for the log.
std::string PathOfDescriptor(int fd) {
  if (fd < 0) return {};
  char target[PATH_MAX];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

DosError MapErrno(int errnum, FileOp op, const std::string& path);

void NoteFailure(DosError error, FileOp op, const std::string& path, std::string text) {
  LastFailure = {error, op, path, std::move(text)};
}

}  // namespace

std::string LastSystemErrorText() { return LastFailure.Text; }

std::string FailureText(DosError error, std::string_view fallback) {
  if (error == DosOk || LastFailure.Error != error || LastFailure.Path.empty())
    return std::string(fallback) + " (DOS error " + std::to_string(error) + ")" +
           (LastFailure.Error == error && !LastFailure.Text.empty() ? ": " + LastFailure.Text : "");
  const char* verb = "cannot use ";
  switch (LastFailure.Op) {
    case FileOp::Open: verb = "cannot open "; break;
    case FileOp::OpenForWriting: verb = "cannot open "; break;
    case FileOp::Read: verb = "cannot read "; break;
    case FileOp::Write: verb = "cannot write "; break;
    case FileOp::Other: break;
  }
  return verb + LastFailure.Path + (LastFailure.Op == FileOp::OpenForWriting ? " for writing" : "") + ": " +
         LastFailure.Text;
}

DosError DosErrorFromErrno(int errnum, FileOp op, const std::string& path) {
  DosError error = MapErrno(errnum, op, path);
  if (errnum != 0) NoteFailure(error, op, path, std::strerror(errnum));
  return error;
}

namespace {

DosError MapErrno(int errnum, FileOp op, const std::string& path) {
  switch (errnum) {
    case 0:
      return DosOk;
    case ENOENT:
      if (!path.empty() && !Exists(ParentOf(path))) return DosPathNotFound;
      return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return DosAccessDenied;
    case EMFILE:
    case ENFILE:
      return DosTooManyOpenFiles;
    case EEXIST:
      return DosFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosWriteError;
    default:
      break;
  }
  switch (op) {
    case FileOp::Read:
      return DosReadError;
    case FileOp::Write:
      return DosWriteError;
    case FileOp::Open:
    case FileOp::OpenForWriting:
    case FileOp::Other:
      break;
  }
  return DosAccessDenied;
}

}  // namespace

namespace {

// The Linux spelling of a DOS path before any component is matched: "\" as
// "/", and the drive mapped.
std::string LiteralPath(std::string_view dosPath) {
  std::string path(dosPath);
  for (char& c : path)
    if (c == '\\') c = '/';

  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    char drive = static_cast<char>(path[0] & ~0x20);
    std::string variable = std::string("VOREK_DRIVE_") + drive;
    const char* base = std::getenv(variable.c_str());
    std::string root = (base != nullptr && *base != '\0') ? base : "/";
    std::string rest = path.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    path = JoinPath(root, rest);
    if (rest.empty() && dosPath.size() > 2) path = root;
  }
  return path;
}

// Paths that had to be matched without regard to case, as written and as
// found: the next lookup of the same path costs one system call, not one per
// component. An entry is used only while its file is there (a stale one is
// dropped and the path matched afresh), and forgotten when we delete the
// file; a path whose name on disk is exact is never kept.
std::unordered_map<std::string, std::string>& ResolvedPaths() {
  static std::unordered_map<std::string, std::string> paths;
  return paths;
}

void RememberResolved(const std::string& literal, const std::string& resolved) {
  auto& paths = ResolvedPaths();
  if (paths.size() >= 8192) paths.clear();  // a bound on what is remembered
  paths[literal] = resolved;
}

const std::string* CachedResolution(const std::string& literal) {
  auto it = ResolvedPaths().find(literal);
  return it == ResolvedPaths().end() ? nullptr : &it->second;
}

void ForgetResolved(const std::string& literal) { ResolvedPaths().erase(literal); }

}  // namespace

void ForgetRememberedPaths() {
  ResolvedPaths().clear();
  MatchedDirectories().clear();
  Listings().clear();
}

std::string ResolvePath(std::string_view dosPath) {
  if (HasNul(dosPath)) return {};
  std::string path = LiteralPath(dosPath);
  if (path.empty()) return path;
  if (auto found = InMatchedDirectory(path, true)) return *found;
  if (Exists(path)) return path;
  if (const std::string* cached = CachedResolution(path)) {
    if (Exists(*cached)) return *cached;
    ForgetResolved(path);
  }
  std::string literal = path;

  // Walk the components, matching each existing one without regard to case.
  bool trailingSlash = path.size() > 1 && path.back() == '/';
  std::string resolved = path.front() == '/' ? "/" : "";
  bool missing = false;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string_view component(path.data() + pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    if (missing || component == "." || component == "..") {
      resolved = JoinPath(resolved, component);
      continue;
    }
    // A component with more after it must be a directory: a file that
    // happens to have the directory's name in another case does not hide it.
    bool inner = path.find_first_not_of('/', next) != std::string::npos;
    std::string exact = JoinPath(resolved, component);
    if (inner ? IsDirectory(exact) : Exists(exact)) {
      resolved = exact;
      if (inner) RememberDirectory(path.substr(0, next), resolved);
      continue;
    }
    std::string found = FindIgnoringCase(resolved, component, inner);
    if (found.empty()) {
      missing = true;
      resolved = exact;
    } else {
      resolved = JoinPath(resolved, found);
      if (inner) RememberDirectory(path.substr(0, next), resolved);
    }
  }
  if (trailingSlash && (resolved.empty() || resolved.back() != '/')) resolved += '/';
  if (!missing && resolved != literal) RememberResolved(literal, resolved);
  return resolved;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (Fd >= 0) ::close(Fd);
    Fd = other.Fd;
    other.Fd = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (Fd >= 0) ::close(Fd);
}

namespace {

// Files are opened non-blocking: a FIFO or device planted where a file
// belongs must not hang the open (no carrier or clock is looked at there).
// With `refuseOther` only regular files are taken: a directory opens on
// Linux but not on DOS, and a FIFO or device is no file of the host's.
DosError OpenResolved(const std::string& path, int flags, FileHandle& handle, bool refuseOther = true) {
  if (path.empty()) return DosPathNotFound;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  FileOp op = (flags & (O_WRONLY | O_RDWR)) != 0 ? FileOp::OpenForWriting : FileOp::Open;
  if (fd < 0) return DosErrorFromErrno(errno, op, path);
  struct stat st;
  if (refuseOther && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    NoteFailure(DosAccessDenied, op, path, S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file");
    return DosAccessDenied;
  }
  handle = FileHandle(fd);
  return DosOk;
}

}  // namespace

namespace {

bool NotFound(DosError error) { return error == DosFileNotFound || error == DosPathNotFound; }

// An existing file, its path tried the cheap ways first: as found by an
// earlier match, then as written (it usually names the file), and only then
// matched component by component. `attempt` does the work on one spelling;
// when that does not find the file, the next spelling is tried.
template <typename Attempt>
DosError WithExistingPath(std::string_view dosPath, Attempt attempt) {
  if (HasNul(dosPath)) return DosPathNotFound;
  std::string literal = LiteralPath(dosPath);
  if (auto inDirectory = InMatchedDirectory(literal, false)) {
    // Its directory is spelt otherwise on disk: the name as written cannot
    // be there, and the listing knows the file's name.
    DosError error = attempt(*inDirectory);
    if (!NotFound(error)) return error;
    inDirectory = InMatchedDirectory(literal, true);
    if (inDirectory) return attempt(*inDirectory);
  }
  if (const std::string* cached = CachedResolution(literal)) {
    DosError error = attempt(*cached);
    if (!NotFound(error)) return error;
    ForgetResolved(literal);
  }
  DosError error = literal.empty() ? DosPathNotFound : attempt(literal);
  if (!NotFound(error)) return error;
  std::string resolved = ResolvePath(dosPath);
  if (resolved.empty() || resolved == literal) return error;
  return attempt(resolved);
}

DosError OpenExisting(std::string_view dosPath, int flags, FileHandle& handle, bool refuseDirectory) {
  return WithExistingPath(dosPath, [&](const std::string& path) {
    return OpenResolved(path, flags, handle, refuseDirectory);
  });
}

}  // namespace

DosError OpenFile(std::string_view dosPath, OpenMode mode, FileHandle& handle) {
  int flags = mode == OpenMode::ReadOnly ? O_RDONLY : mode == OpenMode::WriteOnly ? O_WRONLY : O_RDWR;
  return OpenExisting(dosPath, flags, handle, true);
}

DosError OpenForReading(std::string_view dosPath, FileHandle& handle) {
  return OpenExisting(dosPath, O_RDONLY, handle, false);
}

DosError CreateFile(std::string_view dosPath, FileHandle& handle) {
  return OpenResolved(ResolvePath(dosPath), O_WRONLY | O_CREAT | O_TRUNC, handle);
}

DosError CreateNewFile(std::string_view dosPath, FileHandle& handle) {
  return OpenResolved(ResolvePath(dosPath), O_WRONLY | O_CREAT | O_EXCL, handle);
}

DosError OpenOrCreateFile(std::string_view dosPath, FileHandle& handle) {
  DosError error = OpenFile(dosPath, OpenMode::ReadWrite, handle);
  if (error != DosFileNotFound) return error;
  return OpenResolved(ResolvePath(dosPath), O_RDWR | O_CREAT | O_NOFOLLOW, handle);
}

DosError SyncFile(FileHandle& handle) {
  if (::fdatasync(handle.Fd) == 0) return DosOk;
  return DosErrorFromErrno(errno, FileOp::Write, PathOfDescriptor(handle.Fd));
}

bool StillAtPath(FileHandle& handle, std::string_view dosPath) {
  struct stat open, named;
  std::string path = ResolvePath(dosPath);
  return ::fstat(handle.Fd, &open) == 0 && !path.empty() && ::stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

DosError CreateProbeFile(std::string_view dosPath, FileHandle& handle) {
  // The probe's own name is ours: it is made as written in the directory as
  // found, without looking for it in other letter cases (which would read
  // the whole directory, thousands of message files, at every start).
  std::size_t cut = dosPath.find_last_of("\\/");
  std::string directory = cut == std::string_view::npos ? std::string(".") : ResolvePath(dosPath.substr(0, cut + 1));
  if (directory.empty()) return DosPathNotFound;
  std::string path = JoinPath(directory, cut == std::string_view::npos ? dosPath : dosPath.substr(cut + 1));
  // O_NONBLOCK: a planted FIFO must not hang the open.
  DosError error = OpenResolved(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, handle);
  if (error != DosOk) return error;
  struct stat st;
  if (::fstat(handle.Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFile(handle);
    return DosAccessDenied;
  }
  return DosOk;
}

DosError CloseFile(FileHandle& handle) {
  if (handle.Fd < 0) return DosOk;
  int result = ::close(handle.Fd);
  handle.Fd = -1;
  if (result != 0 && errno != EINTR) return DosErrorFromErrno(errno, FileOp::Write);
  return DosOk;
}

DosError ReadSomeAt(FileHandle& handle, std::uint64_t offset, std::span<std::byte> out,
                    std::size_t& got) {
  got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(handle.Fd, out.data() + got, out.size() - got,
                        static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::Read, PathOfDescriptor(handle.Fd));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return DosOk;
}

DosError ReadAt(FileHandle& handle, std::uint64_t offset, std::span<std::byte> out) {
  std::size_t got = 0;
  DosError error = ReadSomeAt(handle, offset, out, got);
  if (error != DosOk) return error;
  return got == out.size() ? DosOk : DosReadError;
}

DosError WriteAt(FileHandle& handle, std::uint64_t offset, std::span<const std::byte> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(handle.Fd, data.data() + done, data.size() - done,
                         static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::Write, PathOfDescriptor(handle.Fd));
    }
    if (n == 0) return DosWriteError;
    done += static_cast<std::size_t>(n);
  }
  return DosOk;
}

DosError TruncateFile(FileHandle& handle, std::uint64_t size) {
  while (::ftruncate(handle.Fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return DosErrorFromErrno(errno, FileOp::Write, PathOfDescriptor(handle.Fd));
  }
  return DosOk;
}

namespace {

void Stamp(const struct stat& st, std::uint64_t& size, std::int64_t& changed) {
  size = static_cast<std::uint64_t>(st.st_size);
  changed = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

DosError FileChangeStamp(FileHandle& handle, std::uint64_t& size, std::int64_t& changed) {
  struct stat st;
  if (::fstat(handle.Fd, &st) != 0) return DosErrorFromErrno(errno, FileOp::Read, PathOfDescriptor(handle.Fd));
  Stamp(st, size, changed);
  return DosOk;
}

DosError FileChangeStamp(std::string_view dosPath, std::uint64_t& size, std::int64_t& changed) {
  return WithExistingPath(dosPath, [&](const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno, FileOp::Open, path);
    Stamp(st, size, changed);
    return DosOk;
  });
}

DosError IdentifyFile(std::string_view dosPath, FileIdentity& identity) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  identity.TakenAt = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return WithExistingPath(dosPath, [&](const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno, FileOp::Open, path);
    identity.Size = static_cast<std::uint64_t>(st.st_size);
    identity.Modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.Changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    identity.Inode = static_cast<std::uint64_t>(st.st_ino);
    identity.Device = static_cast<std::uint64_t>(st.st_dev);
    return DosOk;
  });
}

DosError FileSize(FileHandle& handle, std::uint64_t& size) {
  struct stat st;
  if (::fstat(handle.Fd, &st) != 0) return DosErrorFromErrno(errno, FileOp::Other);
  size = static_cast<std::uint64_t>(st.st_size);
  return DosOk;
}

namespace {

// Open-file-description locks belong to the handle, not to the process, so
// another open and close of the same file elsewhere in the program cannot
// drop them; kernels without them get the classic process-wide kind.
int TryLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return errno;
  lock.l_pid = 0;
#endif
  return ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

DosError LockFile(FileHandle& handle, int timeoutMs) {
  constexpr int StepMs = 20;
  for (int waited = 0;; waited += StepMs) {
    int result = TryLock(handle.Fd, F_WRLCK);
    if (result == 0) return DosOk;
    if (result != EAGAIN && result != EACCES && result != EINTR) return DosErrorFromErrno(result, FileOp::Other);
    if (waited >= timeoutMs) return DosAccessDenied;
    ::poll(nullptr, 0, StepMs);
  }
}

namespace {

// The descriptors of life locks this process holds, by the file they lock.
std::vector<std::pair<std::string, int>>& LifeLocks() {
  static std::vector<std::pair<std::string, int>> locks;
  return locks;
}

long HolderIn(int fd) {
  char text[32] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

bool OwnLifeLock(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  return std::any_of(LifeLocks().begin(), LifeLocks().end(), [&path](const auto& held) { return held.first == path; });
}

DosError TakeLifeLock(std::string_view dosPath, long& holder) {
  holder = 0;
  if (OwnLifeLock(dosPath)) return DosOk;  // a session run again in this process
  FileHandle handle;
  DosError error = OpenFile(dosPath, OpenMode::ReadWrite, handle);
  if (error == DosFileNotFound) error = OpenResolved(ResolvePath(dosPath), O_RDWR | O_CREAT | O_NOFOLLOW, handle);
  if (error != DosOk) return error;
  int result = TryLock(handle.Fd, F_WRLCK);
  if (result == EAGAIN || result == EACCES) {
    holder = HolderIn(handle.Fd);
    return DosAccessDenied;
  }
  if (result != 0) return DosErrorFromErrno(result, FileOp::Other);
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(handle.Fd, 0) != 0 || ::pwrite(handle.Fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    return DosErrorFromErrno(errno, FileOp::Write, PathOfDescriptor(handle.Fd));
  LifeLocks().emplace_back(ResolvePath(dosPath), handle.Fd);
  handle.Fd = -1;  // held until the process ends
  return DosOk;
}

long LifeLockHolder(std::string_view dosPath) {
  if (OwnLifeLock(dosPath)) return ::getpid();
  FileHandle handle;
  if (OpenFile(dosPath, OpenMode::ReadOnly, handle) != DosOk) return 0;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_GETLK
  if (::fcntl(handle.Fd, F_OFD_GETLK, &lock) != 0)
#endif
    if (::fcntl(handle.Fd, F_GETLK, &lock) != 0) return 0;
  if (lock.l_type == F_UNLCK) return 0;
  long holder = HolderIn(handle.Fd);
  return holder > 0 ? holder : -1;
}

DosError UnlockFile(FileHandle& handle) {
  int result = TryLock(handle.Fd, F_UNLCK);
  return result == 0 ? DosOk : DosErrorFromErrno(result, FileOp::Other);
}

DosError ReadRecord(std::string_view dosPath, std::size_t recordSize, std::uint32_t recordNumber,
                    std::span<std::byte> out) {
  FileHandle handle;
  DosError error = OpenFile(dosPath, OpenMode::ReadOnly, handle);
  if (error != DosOk) return error;
  error = ReadAt(handle, std::uint64_t{recordNumber} * recordSize, out.first(std::min(out.size(), recordSize)));
  DosError closeError = CloseFile(handle);
  return error != DosOk ? error : closeError;
}

DosError WriteRecord(std::string_view dosPath, std::size_t recordSize, std::uint32_t recordNumber,
                     std::span<const std::byte> data) {
  FileHandle handle;
  DosError error = OpenFile(dosPath, OpenMode::WriteOnly, handle);
  if (error != DosOk) return error;
  error = WriteAt(handle, std::uint64_t{recordNumber} * recordSize, data.first(std::min(data.size(), recordSize)));
  DosError closeError = CloseFile(handle);
  return error != DosOk ? error : closeError;
}

DosError CountRecords(std::string_view dosPath, std::size_t recordSize, std::uint32_t& count) {
  count = 0;
  return WithExistingPath(dosPath, [&](const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno, FileOp::Open, path);
    if (S_ISDIR(st.st_mode)) return DosAccessDenied;
    count = static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size) / recordSize);
    return DosOk;
  });
}

DosError ReadWholeFile(std::string_view dosPath, std::string& bytes) {
  bytes.clear();
  FileHandle handle;
  DosError error = OpenFile(dosPath, OpenMode::ReadOnly, handle);
  if (error != DosOk) return error;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(handle.Fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::Read, PathOfDescriptor(handle.Fd));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return CloseFile(handle);
}

DosError WriteWholeFile(std::string_view dosPath, std::string_view bytes) {
  FileHandle handle;
  DosError error = CreateFile(dosPath, handle);
  if (error != DosOk) return error;
  error = WriteAt(handle, 0, std::as_bytes(std::span(bytes.data(), bytes.size())));
  DosError closeError = CloseFile(handle);
  return error != DosOk ? error : closeError;
}

namespace {

// Write every byte at the file's position.
DosError WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::Write, PathOfDescriptor(fd));
    }
    if (n == 0) return DosWriteError;
    done += static_cast<std::size_t>(n);
  }
  return DosOk;
}

// Hidden temporaries of ours are "." + the file's name + this + six
// characters, so that a clean-up never touches anybody else's files.
constexpr const char* TemporaryMark = ".vorek-tmp-";

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

DosError ReplaceWholeFile(std::string_view dosPath, std::string_view bytes) {
  std::string path = ResolvePath(dosPath);
  if (path.empty()) return DosPathNotFound;
  struct stat old;
  bool existed = ::lstat(path.c_str(), &old) == 0;
  if (existed && S_ISLNK(old.st_mode)) {
    // Replace what the link names and keep the link.
    char target[PATH_MAX];
    if (::realpath(path.c_str(), target) != nullptr) path = target;
    existed = ::stat(path.c_str(), &old) == 0;
  }
  if (existed && S_ISDIR(old.st_mode)) return DosAccessDenied;
  std::string directory = ParentOf(path);
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  std::string temporary = JoinPath(directory, "." + name + TemporaryMark + "XXXXXX");
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0 && errno == EACCES && existed) {
    // A file we may write in a directory we may not: rewriting it in place
    // is the only way left, and better than leaving it as it was.
    FileHandle inPlace;
    DosError error = OpenResolved(path, O_WRONLY | O_TRUNC, inPlace);
    if (error == DosOk) error = WriteAll(inPlace.Fd, bytes);
    DosError closeError = CloseFile(inPlace);
    return error != DosOk ? error : closeError;
  }
  if (fd < 0) return DosErrorFromErrno(errno, FileOp::Open, path);
  FileHandle handle(fd);
  if (existed) {
    ::fchmod(fd, old.st_mode & 07777);
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not ours to give away: the file becomes the writer's, as a new one would.
    }
  } else {
    ::fchmod(fd, NewFileMode());
  }
  DosError error = WriteAll(fd, bytes);
  if (error == DosOk && ::fsync(fd) != 0) error = DosErrorFromErrno(errno, FileOp::Write, path);
  DosError closeError = CloseFile(handle);
  if (error == DosOk) error = closeError;
  if (error == DosOk && ::rename(temporary.c_str(), path.c_str()) != 0)
    error = DosErrorFromErrno(errno, FileOp::Write, path);
  if (error != DosOk) {
    ::unlink(temporary.c_str());
    return error;
  }
  int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return DosOk;
}

DosError AppendToFile(std::string_view dosPath, std::string_view bytes, bool createIfMissing) {
  std::string path = ResolvePath(dosPath);
  FileHandle handle;
  DosError error = OpenResolved(path, O_WRONLY | O_APPEND | (createIfMissing ? O_CREAT : 0), handle);
  if (error != DosOk) return error;
  error = WriteAll(handle.Fd, bytes);
  DosError closeError = CloseFile(handle);
  return error != DosOk ? error : closeError;
}

DosError DeleteFile(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  if (path.empty()) return DosPathNotFound;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return DosAccessDenied;
  if (::unlink(path.c_str()) != 0) return DosErrorFromErrno(errno, FileOp::Other, path);
  ForgetResolved(LiteralPath(dosPath));
  Listings().erase(ParentOf(path));  // its name is no longer there
  return DosOk;
}

DosError MoveFileNoReplace(std::string_view fromDos, std::string_view toDos) {
  std::string from = ResolvePath(fromDos), to = ResolvePath(toDos);
  if (from.empty() || to.empty()) return DosPathNotFound;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    ForgetResolved(LiteralPath(fromDos));
    Listings().erase(ParentOf(from));
    return DosOk;
  }
  if (errno != EINVAL && errno != ENOSYS) return DosErrorFromErrno(errno, FileOp::Other, to);
  // A file system without the no-replace rename: a hard link fails on an
  // existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return DosErrorFromErrno(errno, FileOp::Other, to);
  ::unlink(from.c_str());
  ForgetResolved(LiteralPath(fromDos));
  Listings().erase(ParentOf(from));
  return DosOk;
}

int RemoveStaleTemporaries(std::string_view dosDirectory, int olderThanSeconds) {
  std::string dir = ResolvePath(dosDirectory);
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  std::time_t now = std::time(nullptr);
  std::string_view mark = TemporaryMark;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // "." + name + mark + six characters.
    if (name.size() < 1 + 1 + mark.size() + 6 || name.front() != '.') continue;
    if (name.substr(name.size() - 6 - mark.size(), mark.size()) != mark) continue;
    std::string path = JoinPath(dir, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < olderThanSeconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

std::vector<std::string> OldDirectories(std::string_view dosDirectory, std::string_view prefix, int olderThanSeconds) {
  std::vector<std::string> names;
  std::string dir = ResolvePath(dosDirectory);
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  std::time_t now = std::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    struct stat st;
    if (::lstat(JoinPath(dir, name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (now - st.st_mtime < olderThanSeconds) continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t end = bytes.find('\x1A');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t stop = bytes.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) {
      lines.emplace_back(bytes.substr(pos));
      break;
    }
    lines.emplace_back(bytes.substr(pos, stop - pos));
    pos = stop + 1;
    if (bytes[stop] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

DosError ReadTextFile(std::string_view dosPath, std::vector<std::string>& lines) {
  std::string bytes;
  DosError error = ReadWholeFile(dosPath, bytes);
  lines = error == DosOk ? SplitTextLines(bytes) : std::vector<std::string>{};
  return error;
}

DosError WriteTextFile(std::string_view dosPath, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return ReplaceWholeFile(dosPath, bytes);
}

DosError CreateDirectory(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  if (path.empty()) return DosPathNotFound;
  if (::mkdir(path.c_str(), 0777) != 0) return DosErrorFromErrno(errno, FileOp::Other, path);
  return DosOk;
}

bool PathExists(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

DosError MakeFreshDirectory(std::string_view dosParent, std::string_view prefix, std::string& dosPath) {
  std::string parent = ResolvePath(dosParent);
  if (parent.empty()) return DosPathNotFound;
  std::string pattern = parent + (parent.back() == '/' ? "" : "/") + std::string(prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return DosErrorFromErrno(errno, FileOp::Other, pattern);
  std::string made(name.data());
  dosPath = std::string(dosParent) + "\\" + made.substr(made.rfind('/') + 1);
  return DosOk;
}

std::vector<std::string> ListDirectoryFiles(std::string_view dosPath) {
  std::vector<std::string> names;
  std::string path = ResolvePath(dosPath);
  DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

DosError RemoveDirectoryTree(std::string_view dosPath) {
  std::string path = ResolvePath(dosPath);
  if (path.empty()) return DosPathNotFound;
  // Nothing is followed out of the directory: links are removed as links.
  int top = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return errno == ENOENT ? DosOk : DosErrorFromErrno(errno, FileOp::Other, path);
  std::function<bool(int)> empty = [&empty](int fd) -> bool {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
      struct stat st;
      if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ok = sub >= 0 && empty(sub) && ok;
        if (::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0) ok = false;
      } else if (::unlinkat(::dirfd(dir), name.c_str(), 0) != 0) {
        ok = false;
      }
    }
    ::closedir(dir);
    return ok;
  };
  bool ok = empty(top);
  if (::rmdir(path.c_str()) != 0) return DosErrorFromErrno(errno, FileOp::Other, path);
  ForgetRememberedPaths();
  return ok ? DosOk : DosAccessDenied;
}

}  // namespace platform
