#include "app/atomic_file.h"

namespace qv {

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                      AtomicWriteOptions options) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return write_file_atomically(path, contents, temp, options);
}

}  // namespace qv
