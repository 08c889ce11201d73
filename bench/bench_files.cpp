/*
 * Helpers for the disk and memory benchmarks. A temporary folder whose lifetime bounds the files a
 * benchmark writes. A state file filled to 5,000 keys. An indexed percentile over timings. This
 * process's resident memory, read from /proc.
 */
#include "bench/bench_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace qv::bench {

namespace fs = std::filesystem;

BenchDir::BenchDir() {
  std::random_device rd;
  // The folder name comes from two random_device draws, so runs started side by side are unlikely
  // to pick the same folder.
  path_ = fs::temp_directory_path() / fmt::format("qvbench_{}{}", rd(), rd());
  fs::create_directories(path_);
}

BenchDir::~BenchDir() {
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing, so the destructor
  // never throws even if removal fails.
  fs::remove_all(path_, ec);
}

void write_full_store(const fs::path& path) {
  std::string text = "{\"next_uid\": 5001, \"seen\": {";
  for (int i = 0; i < 5000; ++i) {
    // Keys 0 to 4999 each map to i + 1. The separator is written before every entry except the
    // first, which keeps the hand-built JSON valid.
    text += fmt::format("{}\"-1001234567890:{}\": {}", i ? ", " : "", i, i + 1);
  }
  std::ofstream(path, std::ios::binary) << text << "}}";
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // The index is p times the count, truncated, then clamped to the last element. For 10,000
  // timings, 0.99 gives index 9,900, and p = 1 gives 10,000, which is clamped to 9,999.
  const auto at = static_cast<size_t>(p * static_cast<double>(values.size()));
  return values[std::min(values.size() - 1, at)];
}

double resident_mib() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      in >> kib;
      return kib / 1024.0;
    }
  }
  return 0;
}

}  // namespace qv::bench
