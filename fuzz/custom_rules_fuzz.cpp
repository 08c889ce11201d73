// libFuzzer target for custom_rules.json through the rules store, then applied to a message:
// the bytes before the first NUL of an input are the rules file, the bytes after it the
// message (a fixed signal when the input has no NUL). The stored custom formats are regular
// expressions the user may edit by hand, so a damaged or hostile pattern must keep within the
// match limits: one format's search on one message may take at most 50 ms (times a factor for
// the sanitizers), and the run prints the slowest search of one format and the slowest whole
// parse of one message. The rule set read must also survive its own save unchanged.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "parser/custom_format.h"
#include "parser/trade_parser.h"
#include "telegram/custom_rules_store.h"

namespace {

constexpr auto kFormatBudget = std::chrono::milliseconds(50 * 5);
constexpr std::string_view kSignal = "XAUUSD BUY NOW @ 2350 - 2346\nSL 2340\nTP1 2355\nTP2 2360";

qv::fuzz::Slowest slowest_format("slowest custom format search");
qv::fuzz::Slowest slowest_parse("slowest parse with custom rules");
qv::fuzz::Slowest slowest_load("slowest rules load");

const std::filesystem::path& rules_path() {
  static const std::filesystem::path p = qv::fuzz::temp_folder() / "custom_rules.json";
  return p;
}

const qv::Provider& provider() {
  static const qv::Provider p = [] {
    qv::Provider v = qv::kDefaultProvider;
    v.name = "Gold room";  // formats limited to this provider apply as well
    return v;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [rules_text, message] =
      qv::fuzz::split_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
  qv::fuzz::put_file(rules_path(), rules_text);
  std::unique_ptr<qv::CustomRulesStore> store;
  slowest_load.note(
      qv::fuzz::time_call([&] { store = std::make_unique<qv::CustomRulesStore>(rules_path()); }),
      size);
  const std::shared_ptr<const qv::CustomRules> rules = store->current();
  const std::string_view text = message.value_or(kSignal);

  for (const qv::CustomFormat& format : rules->formats) {
    const auto took = qv::fuzz::time_call([&] { (void)qv::fmt_apply(format, text, provider()); });
    slowest_format.note(took, size);
    if (took > kFormatBudget) __builtin_trap();
  }
  qv::ParseResult result;
  slowest_parse.note(
      qv::fuzz::time_call([&] { result = qv::parse_signal(text, provider(), rules.get()); }), size);
  if (result.sig.has_value() != (result.code == qv::RejectCode::kNone)) __builtin_trap();
  if (!result.sig && result.detail.empty()) __builtin_trap();

  // What the store would save reads back as the same rule set.
  const qv::Json saved = qv::custom_rules_to_json(*rules);
  if (qv::custom_rules_to_json(qv::custom_rules_from_json(saved)) != saved) __builtin_trap();
  return 0;
}
