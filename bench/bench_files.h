// What the benchmarks that touch the disk or report memory share: a fresh folder under the
// system's temporary folder, a full state store, percentiles of timings and this process's
// resident memory.
#pragma once

#include <filesystem>
#include <vector>

namespace qv::bench {

// A new folder, removed with everything in it when the object goes.
class BenchDir {
 public:
  BenchDir();
  ~BenchDir();
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A state file holding the most keys the store keeps (5,000), next number 5001.
void write_full_store(const std::filesystem::path& path);

// The value at fraction `p` (0 to 1) of the sorted timings.
double percentile(std::vector<double> values, double p);

// This process's resident memory in MiB (Linux; 0 elsewhere).
double resident_mib();

}  // namespace qv::bench
