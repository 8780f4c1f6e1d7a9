// ZIP archives through libzip.
#include "platform/zip_archive.h"

#include <zip.h>

#include <memory>

#include "platform/dos_files.h"

namespace platform {

namespace {

std::string ArchiveError(zip_t* archive) {
  zip_error_t* error = zip_get_error(archive);
  return zip_error_strerror(error);
}

std::string OpenError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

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
  std::string path = ResolvePath(dosPath);
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    failure = "cannot create " + std::string(dosPath) + ": " + OpenError(code);
    return false;
  }
  for (const auto& [name, source] : files) {
    std::string sourcePath = ResolvePath(source);
    zip_source_t* data = zip_source_file(archive, sourcePath.c_str(), 0, -1);
    zip_int64_t index = data == nullptr ? -1 : zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_CP437);
    if (index < 0) {
      failure = "cannot add " + source + " to " + std::string(dosPath) + ": " + ArchiveError(archive);
      if (data != nullptr) zip_source_free(data);
      zip_discard(archive);
      return false;
    }
    // zlib's own default level: as much as readers expect, at its speed.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  // libzip writes the whole archive beside the file and renames it over.
  if (zip_close(archive) != 0) {
    failure = "cannot write " + std::string(dosPath) + ": " + ArchiveError(archive);
    zip_discard(archive);
    return false;
  }
  return true;
}

bool ReadZipArchive(std::string_view dosPath, const ZipLimits& limits, std::vector<ZipMember>& members,
                    std::string& failure) {
  members.clear();
  std::string path = ResolvePath(dosPath);
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    failure = "not a readable ZIP archive (" + OpenError(code) + ")";
    return false;
  }
  std::unique_ptr<zip_t, void (*)(zip_t*)> hold(archive, zip_discard);
  zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.MaxMembers) {
    failure = "the archive holds more than " + std::to_string(limits.MaxMembers) + " files";
    return false;
  }
  std::uint64_t total = 0;
  std::vector<ZipMember> taken;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    std::string memberName = name != nullptr ? name : "";
    if (!IsPlainFileName(memberName)) {
      failure = "the archive holds a file with a path or a name that is not allowed";
      return false;
    }
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) {
      failure = "cannot read " + memberName + " in the archive: " + ArchiveError(archive);
      return false;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> open(file, zip_fclose);
    ZipMember member{memberName, {}};
    // Read in pieces and counted as they come: the directory's sizes are the
    // sender's word.
    char buffer[65536];
    for (;;) {
      zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
      if (got < 0) {
        failure = "cannot read " + memberName + " in the archive: " + zip_error_strerror(zip_file_get_error(file));
        return false;
      }
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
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
