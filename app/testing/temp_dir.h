// A fresh folder under the system's temporary folder for one test, removed with everything in
// it when the object goes out of scope. Test-only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Test helpers for small files: whole content as bytes, and a plain (non-atomic) write.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace qv
