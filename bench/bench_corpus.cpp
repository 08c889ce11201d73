#include "bench/bench_corpus.h"

namespace qv::bench {

const std::vector<std::string>& bench_messages() {
  static const std::vector<std::string> messages = {
      "GOLD BUY NOW\nSL: 4260\nTP1: 4280\nTP2: 4290",
  };
  return messages;
}

}  // namespace qv::bench
