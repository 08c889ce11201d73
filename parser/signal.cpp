/*
 * Converts Side and Action values to and from their upper-case names through two small lookup
 * tables, serialises a Signal to JSON, and builds a ParseResult's reason text. Both directions
 * scan the tables linearly, so each value and each name must appear once.
 */
#include "parser/signal.h"

#include <array>
#include <utility>

namespace qv {
namespace {

constexpr std::array<std::pair<Side, std::string_view>, 2> kSideTexts = {{
    {Side::kBuy, "BUY"},
    {Side::kSell, "SELL"},
}};

constexpr std::array<std::pair<Action, std::string_view>, 6> kActionTexts = {{
    {Action::kModifySl, "MODIFY_SL"},
    {Action::kModifyTp, "MODIFY_TP"},
    {Action::kModifyBe, "MODIFY_BE"},
    {Action::kClose, "CLOSE"},
    {Action::kCloseTp, "CLOSE_TP"},
    {Action::kClosePartial, "CLOSE_PARTIAL"},
}};

template <typename Enum, size_t N>
std::string_view text_of(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum e) {
  for (const auto& [value, text] : table) {
    // A value absent from the table gives an empty view.
    if (value == e) return text;
  }
  return {};
}

template <typename Enum, size_t N>
std::optional<Enum> value_of(const std::array<std::pair<Enum, std::string_view>, N>& table,
                             std::string_view text) {
  for (const auto& [value, name] : table) {
    // Exact, case-sensitive comparison: "buy" yields nullopt.
    if (name == text) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_text(Side side) { return text_of(kSideTexts, side); }
std::string_view to_text(Action action) { return text_of(kActionTexts, action); }
std::optional<Side> side_from_text(std::string_view text) { return value_of(kSideTexts, text); }
std::optional<Action> action_from_text(std::string_view text) {
  return value_of(kActionTexts, text);
}

Json to_json(const Signal& sig) {
  Json j = Json::object();
  // Optional fields appear only when set, so a reader must treat a missing key as unset; the other
  // fields always appear, and tps always holds four entries.
  if (sig.action) j["action"] = to_text(*sig.action);
  j["symbol"] = sig.symbol;
  j["dir"] = sig.dir_text();
  j["entry_lo"] = sig.entry_lo;
  j["entry_hi"] = sig.entry_hi;
  j["sl"] = sig.sl;
  j["tps"] = Json::array({sig.tps[0], sig.tps[1], sig.tps[2], sig.tps[3]});
  j["lots"] = sig.lots;
  if (sig.price) j["price"] = *sig.price;
  if (sig.level) j["level"] = *sig.level;
  if (sig.pct) j["pct"] = *sig.pct;
  if (sig.be) j["be"] = *sig.be;
  if (sig.format) j["format"] = *sig.format;
  return j;
}

std::string ParseResult::reason() const {
  if (custom_format_note.empty()) return detail;
  // With a note, the reason reads, for example, "detail  (custom format tried: note)".
  return detail + "  (custom format tried: " + custom_format_note + ")";
}

}  // namespace qv
