// Helpers shared by the fuzz targets: one private temporary folder per process for the targets
// that must hand their input to a reader of files (made at first use and reused for every
// input, so a run stays fast; removed when the fuzzer exits normally), splitting one input into
// two files, and the slowest call of a run, printed when the fuzzer ends.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::fuzz {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The process's temporary folder.
inline const TempFolder& temp_folder() {
  static const TempFolder folder;
  return folder;
}

// Writes `bytes` as the whole content of `path` (no flush to the disk: nothing here must
// survive a power cut).
inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// An input that stands for two files: the bytes before the first NUL, and the bytes after it
// (nothing when the input holds no NUL).
inline std::pair<std::string_view, std::optional<std::string_view>> split_at_nul(
    std::string_view input) {
  const size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, std::nullopt};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

// The slowest timed call of a run and the size of its input, printed to stderr at exit as
// "<what>: <ms> ms (input of <n> bytes)".
class Slowest {
 public:
  explicit Slowest(const char* what) : what_(what) {}
  ~Slowest() {
    std::fprintf(stderr, "%s: %.3f ms (input of %zu bytes)\n", what_,
                 std::chrono::duration<double, std::milli>(took_).count(), size_);
  }
  void note(std::chrono::steady_clock::duration took, size_t size) {
    if (took > took_) {
      took_ = took;
      size_ = size;
    }
  }

 private:
  const char* what_;
  std::chrono::steady_clock::duration took_{};
  size_t size_ = 0;
};

// The time `f()` takes. On a busy machine a call can be preempted: whatever took over a
// millisecond is timed again and the shorter time counts, since a slow input is slow again and
// a stall is not.
template <class F>
std::chrono::steady_clock::duration time_call(F&& f) {
  auto once = [&f] {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::steady_clock::now() - start;
  };
  auto took = once();
  if (took > std::chrono::milliseconds(1)) took = std::min(took, once());
  return took;
}

}  // namespace qv::fuzz
