// libFuzzer target: parse_signal on any byte string, without custom rules and with a small
// rule set. Besides crashes and sanitizer findings it traps on a slow input: one parse may
// take at most 50 ms, times a factor for the sanitizers' overhead.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "parser/custom_rules.h"
#include "parser/trade_parser.h"
#include "parser/validation.h"

namespace {

constexpr auto kBudget = std::chrono::milliseconds(50 * 5);

// The slowest parse of the run, printed when the fuzzer ends.
struct Slowest {
  std::chrono::steady_clock::duration took{};
  size_t size = 0;
  ~Slowest() {
    std::fprintf(stderr, "slowest parse: %.3f ms (input of %zu bytes)\n",
                 std::chrono::duration<double, std::milli>(took).count(), size);
  }
} slowest;

const qv::CustomRules& rules() {
  static const qv::CustomRules r = qv::custom_rules_from_json(qv::Json::parse(R"j({
    "trigger": ["wrap it up", "GG"], "ignore": ["spam"],
    "formats": [{"name": "f", "pattern": "ENTRY (\\d+)", "roles": ["ENTRY"]}]})j"));
  return r;
}

const qv::Provider& provider(uint8_t selector) {
  static const qv::Provider bare = [] {
    qv::Provider p = qv::kDefaultProvider;
    p.default_symbol = "";
    p.max_sl_pct = 0;
    p.price_offset = 0.5;
    p.skip_optional_tp = true;
    p.ignore_words = "vip, news";
    return p;
  }();
  return selector & 1 ? bare : qv::kDefaultProvider;
}

std::chrono::steady_clock::duration timed_parse(std::string_view text, const qv::Provider& p,
                                                const qv::CustomRules* r, qv::ParseResult& result) {
  const auto start = std::chrono::steady_clock::now();
  result = qv::parse_signal(text, p, r);
  return std::chrono::steady_clock::now() - start;
}

void check(std::string_view text, const qv::Provider& p, const qv::CustomRules* r) {
  qv::ParseResult result;
  auto took = timed_parse(text, p, r, result);
  // On a busy machine a parse can be preempted; a slow input is slow again, a stall is not.
  // Timing again whatever took over a millisecond keeps stalls out of the slowest figure too.
  if (took > std::chrono::milliseconds(1)) took = std::min(took, timed_parse(text, p, r, result));
  if (took > slowest.took) {
    slowest.took = took;
    slowest.size = text.size();
  }
  if (took > kBudget) __builtin_trap();
  // Exactly one of record and reason.
  if (result.sig.has_value() != (result.code == qv::RejectCode::kNone)) __builtin_trap();
  if (!result.sig && result.detail.empty()) __builtin_trap();
  if (result.sig) (void)qv::describe(*result.sig);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uint8_t selector = size > 0 ? data[0] : 0;
  check(text, provider(selector), nullptr);
  check(text, provider(selector >> 1), &rules());
  return 0;
}
