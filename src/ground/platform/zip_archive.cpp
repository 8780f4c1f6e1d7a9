// ZIP archives through libzip.
#include "platform/zip_archive.h"

#include <zip.h>

#include <array>
#include <memory>

#include "platform/dos_files.h"
#include "platform/feature_library.h"

namespace platform {

namespace {

// libzip, loaded when the first archive is made or read (offline mail):
// it brings libcrypto and libbz2 with it, which no other session needs.
enum ZipFunction {
  // Each name indexes ZipSlots; ZipFunctions comes last, so it is the count that sizes the array.
  Open, GetError, ErrorText, ErrorInit, ErrorFini, SourceFile, FileAdd, SourceFree, Discard, SetCompression, Close,
  EntryCount, GetName, OpenIndex, FileClose, Read, FileError, ZipFunctions
};
// LoadFeatureLibrary fills these through the table in HaveZip, and every ZIP() call reads its
// function from here, so none may run before HaveZip returns true.
std::array<void*, ZipFunctions> ZipSlots{};
FeatureLibrary ZipLibrary;

// The library ready, or false with why not.
bool HaveZip(std::string& failure) {
  // Pairs each libzip symbol with its slot; the table is static, so it is built only once even
  // though every archive call goes through HaveZip.
  static const LibrarySymbol symbols[] = {
      {"zip_open", &ZipSlots[Open]},          {"zip_get_error", &ZipSlots[GetError]},
      {"zip_error_strerror", &ZipSlots[ErrorText]}, {"zip_error_init_with_code", &ZipSlots[ErrorInit]},
      {"zip_error_fini", &ZipSlots[ErrorFini]}, {"zip_source_file", &ZipSlots[SourceFile]},
      {"zip_file_add", &ZipSlots[FileAdd]},    {"zip_source_free", &ZipSlots[SourceFree]},
      {"zip_discard", &ZipSlots[Discard]},     {"zip_set_file_compression", &ZipSlots[SetCompression]},
      {"zip_close", &ZipSlots[Close]},         {"zip_get_num_entries", &ZipSlots[EntryCount]},
      {"zip_get_name", &ZipSlots[GetName]},    {"zip_fopen_index", &ZipSlots[OpenIndex]},
      {"zip_fclose", &ZipSlots[FileClose]},    {"zip_fread", &ZipSlots[Read]},
      {"zip_file_get_error", &ZipSlots[FileError]},
  };
  if (LoadFeatureLibrary(ZipLibrary, "ZIP archives (libzip)", "VOREK_LIBZIP", {"libzip.so.4", "libzip.so.5", "libzip.so"},
                         symbols))
    return true;
  failure = ZipLibrary.Failure;
  return false;
}

// The loaded function, of the type of libzip's own declaration (named in
// decltype only: nothing here refers to libzip's symbols at link time).
#define ZIP(name, slot) (*reinterpret_cast<decltype(&::name)>(ZipSlots[slot]))

std::string ArchiveError(zip_t* archive) {
  zip_error_t* error = ZIP(zip_get_error, GetError)(archive);
  return ZIP(zip_error_strerror, ErrorText)(error);
}

// zip_open reports a failure only as an integer code, so a zip_error_t is built from that code to
// get the words, and then released.
std::string OpenError(int code) {
  zip_error_t error;
  ZIP(zip_error_init_with_code, ErrorInit)(&error, code);
  std::string text = ZIP(zip_error_strerror, ErrorText)(&error);
  ZIP(zip_error_fini, ErrorFini)(&error);
  return text;
}

}  // namespace

// A leading dot already covers "." and ".."; bytes 0x80 and up pass, so CP437 names stay usable.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == ".." || name.front() == '.') return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

bool WriteZipArchive(std::string_view dosPath, const std::vector<std::pair<std::string, std::string>>& files,
                     std::string& failure) {
  if (!HaveZip(failure)) return false;
  std::string path = ResolvePath(dosPath);
  int code = 0;
  // ZIP_TRUNCATE starts the archive empty even over an existing file; when the result is null,
  // `code` holds libzip's reason.
  zip_t* archive = ZIP(zip_open, Open)(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    failure = "cannot create " + std::string(dosPath) + ": " + OpenError(code);
    return false;
  }
  for (const auto& [name, source] : files) {
    std::string sourcePath = ResolvePath(source);
    zip_source_t* data = ZIP(zip_source_file, SourceFile)(archive, sourcePath.c_str(), 0, -1);
    // A null source skips the add and reaches the failure path below with index -1; member names
    // are marked as CP437.
    zip_int64_t index = data == nullptr ? -1 : ZIP(zip_file_add, FileAdd)(archive, name.c_str(), data, ZIP_FL_ENC_CP437);
    if (index < 0) {
      failure = "cannot add " + source + " to " + std::string(dosPath) + ": " + ArchiveError(archive);
      // A failed zip_file_add leaves the source with the caller, so it is freed here; zip_discard
      // then drops the archive without writing it.
      if (data != nullptr) ZIP(zip_source_free, SourceFree)(data);
      ZIP(zip_discard, Discard)(archive);
      return false;
    }
    // zlib's own default level: as much as readers expect, at its speed.
    ZIP(zip_set_file_compression, SetCompression)(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  // libzip writes the whole archive beside the file and renames it over.
  if (ZIP(zip_close, Close)(archive) != 0) {
    // A failed zip_close leaves the archive open, so it is discarded here to release it.
    failure = "cannot write " + std::string(dosPath) + ": " + ArchiveError(archive);
    ZIP(zip_discard, Discard)(archive);
    return false;
  }
  return true;
}

bool ReadZipArchive(std::string_view dosPath, const ZipLimits& limits, std::vector<ZipMember>& members,
                    std::string& failure) {
  // Cleared first so that every false return, a missing library included; results gather in
  // `taken` and move in only at the end.
  members.clear();
  if (!HaveZip(failure)) return false;
  std::string path = ResolvePath(dosPath);
  int code = 0;
  // ZIP_CHECKCONS has libzip check the archive's consistency as it opens, so some damaged archives
  // are refused here.
  zip_t* archive = ZIP(zip_open, Open)(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    failure = "not a readable ZIP archive (" + OpenError(code) + ")";
    return false;
  }
  // From this point, every return discards the read-only archive through this holder.
  std::unique_ptr<zip_t, void (*)(zip_t*)> hold(archive, &ZIP(zip_discard, Discard));
  zip_int64_t count = ZIP(zip_get_num_entries, EntryCount)(archive, 0);
  // A negative count is libzip's error and gets the same message as too many members; with the
  // default limit of 64, a 65-member archive stops here.
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.MaxMembers) {
    failure = "the archive holds more than " + std::to_string(limits.MaxMembers) + " files";
    return false;
  }
  std::uint64_t total = 0;
  std::vector<ZipMember> taken;
  for (zip_int64_t i = 0; i < count; ++i) {
    // ZIP_FL_ENC_RAW gives the stored bytes unconverted, so the check sees exactly what the
    // archive holds; a null name becomes empty and is refused.
    const char* name = ZIP(zip_get_name, GetName)(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    std::string memberName = name != nullptr ? name : "";
    if (!IsPlainFileName(memberName)) {
      failure = "the archive holds a file with a path or a name that is not allowed";
      return false;
    }
    zip_file_t* file = ZIP(zip_fopen_index, OpenIndex)(archive, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) {
      failure = "cannot read " + memberName + " in the archive: " + ArchiveError(archive);
      return false;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> open(file, &ZIP(zip_fclose, FileClose));
    ZipMember member{memberName, {}};
    // Read in pieces and counted as they come: the directory's sizes are the
    // sender's word.
    char buffer[65536];
    for (;;) {
      zip_int64_t got = ZIP(zip_fread, Read)(file, buffer, sizeof buffer);
      if (got < 0) {
        failure = "cannot read " + memberName + " in the archive: " + ZIP(zip_error_strerror, ErrorText)(ZIP(zip_file_get_error, FileError)(file));
        return false;
      }
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
      // `total` runs across all members and is checked before a piece is kept; with 16 MiB, 256
      // full 64 KiB reads reach exactly 16777216 and pass, and one byte more fails.
      if (total > limits.MaxTotalBytes) {
        failure = "the archive expands past " + std::to_string(limits.MaxTotalBytes) + " bytes";
        return false;
      }
      member.Bytes.append(buffer, static_cast<std::size_t>(got));
    }
    taken.push_back(std::move(member));
  }
  members = std::move(taken);
  return true;
}

}  // namespace platform
