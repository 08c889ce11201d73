// Realistic signal messages for the benchmarks: signals in many layouts and disguises,
// management commands and chatter that the parser rejects.
#pragma once

#include <string>
#include <vector>

namespace qv::bench {

const std::vector<std::string>& bench_messages();

}  // namespace qv::bench
