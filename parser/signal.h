// The signal record: what the parser makes of one message, either a trade or a management
// command for trades already open, and the parse result that carries it or a reason text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/json_store.h"

namespace qv {

struct Signal {
  // Absent for a trade; else "MODIFY_SL", "MODIFY_TP", "MODIFY_BE", "CLOSE", "CLOSE_TP" or
  // "CLOSE_PARTIAL".
  std::optional<std::string> action;
  std::string symbol;     // terminal symbol; "*" for a command meaning every symbol
  std::string dir;        // "BUY" or "SELL"; for a command the same text as `action`
  double entry_lo = 0.0;  // 0.0 for a market order
  double entry_hi = 0.0;
  double sl = 0.0;
  std::array<double, 4> tps{};  // nearest first, 0.0 where there is none
  double lots = 0.0;
  std::optional<double> price;         // MODIFY_SL, MODIFY_TP
  std::optional<int> level;            // CLOSE_TP: 1..3
  std::optional<double> pct;           // CLOSE_PARTIAL
  std::optional<int> be;               // CLOSE_TP, CLOSE_PARTIAL: 1 when breakeven was asked too
  std::optional<std::string> format;   // name of the custom format that read a trade
  std::optional<std::string> trigger;  // the custom close-trigger phrase that made a CLOSE
  std::optional<std::int64_t> uid;     // signal number, set by whoever numbered the signal

  bool is_trade() const { return !action.has_value(); }
  // "TRADE" for a trade, else the action.
  std::string action_text() const { return action.value_or("TRADE"); }

  bool operator==(const Signal&) const = default;
};

// The record as a JSON object, members in the record's own order: trade keys `symbol`, `dir`,
// `entry_lo`, `entry_hi`, `sl`, `tps`, `lots` (and `format`); a command starts with `action`
// and ends with whichever of `price`, `level`, `pct`, `be` it carries. `uid` is not included.
Json to_json(const Signal& sig);

// Exactly one of the two is present: a record, or the reason why the message is not copied.
struct ParseResult {
  std::optional<Signal> sig;
  std::string reason;

  static ParseResult accept(Signal s) { return {std::move(s), {}}; }
  static ParseResult reject(std::string why) { return {std::nullopt, std::move(why)}; }
  bool ok() const { return sig.has_value(); }
};

}  // namespace qv
