// The signal record: what the parser makes of one message, either a trade or a management
// command for trades already open, and the parse result that carries it or the reason why the
// message is not copied. Inside the program action, side and reject reason are the enums
// below; their texts ("BUY", "CLOSE_PARTIAL", "no stop loss") appear only where a record
// leaves it: the signal file, `describe`, history rows, JSON and the window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/json_store.h"

namespace qv {

enum class Side { kBuy, kSell };

// What a management command asks of the trades already open.
enum class Action {
  kModifySl,      // move the stop loss to `price`
  kModifyTp,      // move the take profit to `price`
  kModifyBe,      // move the stop loss to the entry price
  kClose,         // close them
  kCloseTp,       // take profit `level` was reached: close that share
  kClosePartial,  // close `pct` percent
};

// "BUY", "SELL"; "MODIFY_SL", "MODIFY_TP", "MODIFY_BE", "CLOSE", "CLOSE_TP", "CLOSE_PARTIAL":
// the words of the signal file, the history and JSON.
std::string_view to_text(Side side);
std::string_view to_text(Action action);
// The reverse, for texts read back from a file; nullopt for any other text (exact match).
std::optional<Side> side_from_text(std::string_view text);
std::optional<Action> action_from_text(std::string_view text);

struct Signal {
  std::optional<Action> action;  // absent for a trade
  std::string symbol;            // terminal symbol; "*" for a command meaning every symbol
  Side side = Side::kBuy;        // a trade's side; a command has none and ignores it
  double entry_lo = 0.0;         // 0.0 for a market order
  double entry_hi = 0.0;
  double sl = 0.0;
  std::array<double, 4> tps{};  // nearest first, 0.0 where there is none
  double lots = 0.0;
  std::optional<double> price;         // kModifySl, kModifyTp
  std::optional<int> level;            // kCloseTp: 1..3
  std::optional<double> pct;           // kClosePartial
  std::optional<int> be;               // kCloseTp, kClosePartial: 1 when breakeven was asked too
  std::optional<std::string> format;   // name of the custom format that read a trade
  std::optional<std::string> trigger;  // the custom close-trigger phrase that made a kClose
  std::optional<std::int64_t> uid;     // signal number, set by whoever numbered the signal

  bool is_trade() const { return !action.has_value(); }
  bool is(Action a) const { return action == a; }
  // "TRADE" for a trade, else the action's text.
  std::string_view action_text() const { return action ? to_text(*action) : "TRADE"; }
  // What the files call the direction: the side of a trade, the action of a command.
  std::string_view dir_text() const { return action ? to_text(*action) : to_text(side); }

  bool operator==(const Signal&) const = default;
};

// The record as a JSON object, members in the record's own order: trade keys `symbol`, `dir`,
// `entry_lo`, `entry_hi`, `sl`, `tps`, `lots` (and `format`); a command starts with `action`
// and ends with whichever of `price`, `level`, `pct`, `be` it carries. `uid` is not included.
Json to_json(const Signal& sig);

// Why a message is not copied. The code is for the program to decide by; the words for the
// user are in ParseResult::reason().
enum class RejectCode {
  kNone,                 // not rejected
  kEmptyMessage,         // nothing but white space
  kCustomIgnoreRule,     // one of the user's ignore phrases
  kIgnoredWord,          // one of the provider's ignore words
  kMissingRequiredWord,  // one of the provider's required words is missing
  kNoSide,               // no BUY or SELL, and no command either
  kNoSymbol,             // no symbol, and the provider has no default
  kNoStopLoss,
  kNoTakeProfit,
  kNoValidTakeProfit,  // take profits, none of them near the price
  kPriceOutOfRange,    // a price no number can hold
  kLevelsContradict,   // entry, stop loss and take profit on the wrong sides of each other
  kStopLossTooFar,     // beyond the provider's limit
  kCustomFormat,       // the custom format that read the message found no trade in it
  kNoRealPrice,        // a stop-loss move to a number too small to be a price
  kTpHitNotice,        // "TP: 1" reports a level reached
  kShareOutOfRange,    // a partial close of no share, or of more than the whole
  kCommandHeldBack,    // a command negated, asked, waiting for a condition or only intended
};

// Exactly one of the two is present: a record, or a reject code with its detail.
struct ParseResult {
  std::optional<Signal> sig;
  RejectCode code = RejectCode::kNone;
  std::string
      detail;  // the reject in the user's words: "no stop loss", "contains ignored word 'x'"
  // What a custom format that recognised the message but failed said; shown after the reason
  // of a reject that comes later in the parse.
  std::string custom_format_note;

  static ParseResult accept(Signal s) { return {std::move(s), RejectCode::kNone, {}, {}}; }
  static ParseResult reject(RejectCode code, std::string detail) {
    return {std::nullopt, code, std::move(detail), {}};
  }
  bool ok() const { return sig.has_value(); }
  // The reason as the user reads it: the detail, then "  (custom format tried: ...)" when a
  // custom format was tried.
  std::string reason() const;
};

}  // namespace qv
