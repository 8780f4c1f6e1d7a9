// A temporary directory for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// A unique directory under the system temporary directory, removed with all its contents on
// destruction, ignoring errors; copying is deleted, so only one object removes it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Joins a name to the path as a string, for example dir / "a.txt".
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

}  // namespace testsupport
