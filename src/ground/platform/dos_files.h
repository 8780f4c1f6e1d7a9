// The DOS file services as the rest of VOREK sees them.
//
// Everything above this layer names files with DOS paths ("C:\SF\MESSAGE",
// "SFMSG01.PTR", upper-cased configuration values) and gets DOS error numbers
// back. This layer maps both onto Linux:
//   - "\" and "/" separate components;
//   - a drive prefix "X:" stands for the directory named by VOREK_DRIVE_X,
//     or for "/" when that variable is unset;
//   - every component that exists is matched without regard to letter case
//     (an exact match wins), so an upper-cased "/SRV/BBS" finds "/srv/bbs";
//   - a file that is created gets its name exactly as the program wrote it.
//
// Record files are opened for one operation and closed again, as the host
// and the other nodes expect of a shared file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// DOS error numbers (0 = success).
using DosError = int;
inline constexpr DosError DosOk = 0;
inline constexpr DosError DosFileNotFound = 2;
inline constexpr DosError DosPathNotFound = 3;
inline constexpr DosError DosTooManyOpenFiles = 4;
inline constexpr DosError DosAccessDenied = 5;
inline constexpr DosError DosFileExists = 80;
inline constexpr DosError DosReadError = 100;
inline constexpr DosError DosWriteError = 101;

// What the failing call was doing; decides between read and write errors.
enum class FileOp { Open, OpenForWriting, Read, Write, Other };

// The one place where a Linux errno becomes a DOS error number. `path` is the
// Linux path of an open that failed with ENOENT: a missing parent makes it
// "path not found" rather than "file not found".
DosError DosErrorFromErrno(int errnum, FileOp op, const std::string& path = {});
// The system's own words for the last failure this layer met ("No space
// left on device"), for the sysop's log: a DOS number says less.
std::string LastSystemErrorText();
// The last failure in words for the sysop's log, naming the operation and
// the file as found on disk: "cannot open /srv/bbs/sf/message/sfmsg01.ptr
// for writing: Permission denied". When the last failure this layer met was
// not `error`, `fallback` and the DOS error number.
std::string FailureText(DosError error, std::string_view fallback);

// The Linux path for a DOS path (see the comment at the top of the file).
// Components before the last one match directories only. A path with a NUL
// byte in it names no file: it resolves to the empty path, and every file
// service below refuses it with "path not found".
std::string ResolvePath(std::string_view dosPath);
// Forget every path, directory and listing matched so far, as a new
// process starts (for measuring what a caller's session meets).
void ForgetRememberedPaths();

enum class OpenMode { ReadOnly, WriteOnly, ReadWrite };

// An open file: closed when it goes out of scope.
struct FileHandle {
  int Fd = -1;
  FileHandle() = default;
  explicit FileHandle(int fd) : Fd(fd) {}
  FileHandle(FileHandle&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  bool IsOpen() const { return Fd >= 0; }
};

// Open an existing file.
DosError OpenFile(std::string_view dosPath, OpenMode mode, FileHandle& handle);
// Open an existing file for reading, sparing the check that refuses a
// directory at once: a directory is found out at the first read instead
// (access denied all the same). For passes that open many files.
DosError OpenForReading(std::string_view dosPath, FileHandle& handle);
// Create a file, or truncate it when it exists, open for writing.
DosError CreateFile(std::string_view dosPath, FileHandle& handle);
// Create a file that must not exist yet ("file exists" when it does, in any
// letter case), open for writing.
DosError CreateNewFile(std::string_view dosPath, FileHandle& handle);
// Create a file for writing when it is missing; an existing regular file is
// opened as it is, never truncated. A symbolic link in the last place, or
// anything that is not a regular file, is refused: a directory's probe file
// must never reach another file through a link somebody planted.
DosError CreateProbeFile(std::string_view dosPath, FileHandle& handle);
// Open a file for reading and writing, creating it (empty) when it is
// missing; an existing file is never truncated.
DosError OpenOrCreateFile(std::string_view dosPath, FileHandle& handle);
DosError CloseFile(FileHandle& handle);
// What was written to the file is on the disk when this returns.
DosError SyncFile(FileHandle& handle);
// Whether the open file is still the one the path names (another process
// may have replaced it through a rename while this one waited for its lock).
bool StillAtPath(FileHandle& handle, std::string_view dosPath);

// Read exactly out.size() bytes at offset; a short read is a read error.
DosError ReadAt(FileHandle& handle, std::uint64_t offset, std::span<std::byte> out);
// Read up to out.size() bytes at offset; `got` tells how many came.
DosError ReadSomeAt(FileHandle& handle, std::uint64_t offset, std::span<std::byte> out,
                    std::size_t& got);
DosError WriteAt(FileHandle& handle, std::uint64_t offset, std::span<const std::byte> data);
DosError FileSize(FileHandle& handle, std::uint64_t& size);
// The size and the time of the last change (nanoseconds) of an open file,
// or of a file by its path: a file that another process rewrote since has
// another stamp.
DosError FileChangeStamp(FileHandle& handle, std::uint64_t& size, std::int64_t& changed);
DosError FileChangeStamp(std::string_view dosPath, std::uint64_t& size, std::int64_t& changed);
// What tells a file's contents apart from what they were: its size, the
// times of the last write and of the last change of any kind (which no
// program can set back), and which file it is (another one renamed into
// its place is another). `TakenAt` is the clock file times come from, read
// just before: a stamp whose times are that close to it may not see a
// write made in the same tick.
struct FileIdentity {
  std::uint64_t Size = 0;
  std::int64_t Modified = 0, Changed = 0;  // nanoseconds
  std::uint64_t Inode = 0, Device = 0;
  std::int64_t TakenAt = 0;
  bool operator==(const FileIdentity& other) const {
    return Size == other.Size && Modified == other.Modified && Changed == other.Changed && Inode == other.Inode &&
           Device == other.Device;
  }
};
DosError IdentifyFile(std::string_view dosPath, FileIdentity& identity);
// Cut (or extend with zeros) an open file to `size` bytes.
DosError TruncateFile(FileHandle& handle, std::uint64_t size);

// An exclusive advisory lock (an fcntl record lock over the whole file) on
// an open file, for a read-count-write that another node may make at the
// same moment. Waits up to `timeoutMs` for another holder, then gives up
// with "access denied". The lock goes with the handle: closing it unlocks.
DosError LockFile(FileHandle& handle, int timeoutMs);
DosError UnlockFile(FileHandle& handle);

// A lock held for the rest of the process's life on a file of its own (a
// node's: one session a node). The file is created when missing and holds
// the holder's process id as text; the lock goes with the process. When
// another process holds it, "access denied" and its id in `holder` (0 when
// unknown).
DosError TakeLifeLock(std::string_view dosPath, long& holder);
// The process that holds the life lock on that file, 0 when none does.
// Looking never disturbs a lock of this process's own.
long LifeLockHolder(std::string_view dosPath);
// Whether this process holds it.
bool OwnLifeLock(std::string_view dosPath);

// A file of fixed-size records: open for one operation, transfer, close.
DosError ReadRecord(std::string_view dosPath, std::size_t recordSize, std::uint32_t recordNumber,
                    std::span<std::byte> out);
DosError WriteRecord(std::string_view dosPath, std::size_t recordSize, std::uint32_t recordNumber,
                     std::span<const std::byte> data);
// Whole records in the file (a partial record at the end does not count).
DosError CountRecords(std::string_view dosPath, std::size_t recordSize, std::uint32_t& count);

// Whole files.
DosError ReadWholeFile(std::string_view dosPath, std::string& bytes);
// Create or truncate the file and write the bytes into it (record files
// that other nodes hold open by name only for one operation).
DosError WriteWholeFile(std::string_view dosPath, std::string_view bytes);
// Replace a file that others read whole (the drop file, the door-return
// record, text files): the bytes go to a new file in the same directory,
// which is flushed to disk and then renamed over the old one, so a reader
// sees either the old file or the new one, never a part. A full disk or a
// failure half-way leaves the old file as it was. The new file keeps the old
// one's permissions; a symbolic link keeps pointing at the replaced file. A
// file in a directory this program may not create files in is rewritten in
// place, as the only way left.
DosError ReplaceWholeFile(std::string_view dosPath, std::string_view bytes);
// Append bytes; with createIfMissing a missing file is created first.
DosError AppendToFile(std::string_view dosPath, std::string_view bytes, bool createIfMissing);
DosError DeleteFile(std::string_view dosPath);
// Rename a file to a name that must not exist yet: an existing file there is
// never replaced ("file exists").
DosError MoveFileNoReplace(std::string_view fromDos, std::string_view toDos);
// Remove hidden temporaries of ours (left by a replace that was killed
// half-way) older than the given age from a directory. Returns how many.
int RemoveStaleTemporaries(std::string_view dosDirectory, int olderThanSeconds);
// The directories directly in a directory whose names begin with `prefix`
// and that were last changed at least `olderThanSeconds` ago (symbolic
// links are never taken for directories), by name.
std::vector<std::string> OldDirectories(std::string_view dosDirectory, std::string_view prefix, int olderThanSeconds);

// Text files: lines end in CR LF (a lone LF or CR also ends one), a last line
// without a line end is still a line, and a Ctrl-Z byte ends the text.
std::vector<std::string> SplitTextLines(std::string_view bytes);
DosError ReadTextFile(std::string_view dosPath, std::vector<std::string>& lines);
// Each line written with CR LF; the file is replaced whole.
DosError WriteTextFile(std::string_view dosPath, const std::vector<std::string>& lines);

// Create a directory (its parent must exist).
DosError CreateDirectory(std::string_view dosPath);

// True when the path names a file or a directory.
bool PathExists(std::string_view dosPath);
// A new, empty directory of ours inside `dosParent`, named `prefix` and six
// random characters; its DOS path in `dosPath`.
DosError MakeFreshDirectory(std::string_view dosParent, std::string_view prefix, std::string& dosPath);
// The regular files directly in a directory, by name, sorted.
std::vector<std::string> ListDirectoryFiles(std::string_view dosPath);
// A directory of ours and everything in it (links are removed, never
// followed). A directory that is not there is no error.
DosError RemoveDirectoryTree(std::string_view dosPath);

}  // namespace platform
