/*
 * Validates a signal file's text against the contract and collects its values. check_bytes judges
 * the raw bytes and the ending, split_lines cuts at CR LF, and check_line matches each line by
 * position to kSignalFileFields and stores its value. check_header and check_action then apply the
 * rules between fields. Every check appends to one SignalFileCheck through a Checker, so all
 * faults are listed rather than the first one ending the run.
 */
#include "bridge/signal_contract.h"

#include <fmt/format.h>

#include <cmath>

#include "app/text.h"
#include "bridge/signal_file.h"
#include "parser/number_format.h"

namespace qv {
namespace {

// The trade action counts as known alongside every action that action_from_text accepts.
bool is_known_action(std::string_view a) {
  return a == kTradeAction || action_from_text(a).has_value();
}

// Reads only out_.values, which holds just the lines whose key sat in its place. integer and real
// give nothing both for a missing key and for a non-canonical value.
class Checker {
 public:
  explicit Checker(SignalFileCheck& out) : out_(out) {}

  template <typename... Args>
  void fail(fmt::format_string<Args...> f, Args&&... args) {
    out_.problems.push_back(fmt::format(f, std::forward<Args>(args)...));
  }

  std::optional<std::int64_t> integer(std::string_view key) {
    auto it = out_.values.find(key);
    if (it == out_.values.end()) return std::nullopt;
    return parse_canonical_integer(it->second);
  }
  std::optional<double> real(std::string_view key) {
    auto it = out_.values.find(key);
    if (it == out_.values.end()) return std::nullopt;
    return parse_canonical_real(it->second);
  }
  std::string text(std::string_view key) {
    auto it = out_.values.find(key);
    return it == out_.values.end() ? std::string() : it->second;
  }

 private:
  SignalFileCheck& out_;
};

}  // namespace

// Only one spelling per number reaches parse_whole: "12" and "-7" go on, while "", "-", "012" and
// "-0" are refused.
std::optional<std::int64_t> parse_canonical_integer(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  if (text == "-0") return std::nullopt;
  return parse_whole(text);
}

std::optional<double> parse_canonical_real(std::string_view text) {
  const std::optional<double> value = parse_real(text);
  // Round trip: the value must print back through real_text as the very same text, so any other
  // spelling of the same number is refused, as are non-finite values.
  if (!value || !std::isfinite(*value) || real_text(*value) != text) return std::nullopt;
  return value;
}

namespace {

// Every byte printable ASCII (or part of a line end), and the file ended by CR LF.
void check_bytes(std::string_view text, Checker& c) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 || byte >= 0x7F) && byte != '\r' && byte != '\n') {
      c.fail("byte {} is 0x{:02X}, not printable ASCII", i, byte);
      // Only the first offending byte is reported, with its offset counted from 0.
      break;
    }
  }
  // A text under two bytes cannot end in CR LF, so an empty file fails here.
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") {
    c.fail("the file does not end with CR LF");
  }
}

// Lines are what lies between CR LF pairs; a lone CR or LF inside one is a fault of its own.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    // Stepping past the CR LF means a final CR LF opens no empty line: "A\r\nB\r\n" gives two
    // lines, and an empty text gives none.
    pos = end + 2;
  }
  return lines;
}

// Line `number` (from 1) against its field: the key in its place and a value of its kind.
void check_line(size_t number, std::string_view line, const SignalFileField& field,
                SignalFileCheck& result, Checker& c) {
  // A lone CR or LF is reported, but the line is still checked.
  if (line.find_first_of("\r\n") != std::string_view::npos) {
    c.fail("line {} holds a line break that is not CR LF", number);
  }
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    c.fail("line {} has no '='", number);
    return;
  }
  const std::string_view key = line.substr(0, eq);
  const std::string_view value = line.substr(eq + 1);
  // A key out of place stores no value, so the rules between fields see that field as absent.
  if (key != field.key) {
    c.fail("line {}: key {} where {} belongs", number, key, field.key);
    return;
  }
  // The value is stored before its kind is checked, so a malformed value still appears in values,
  // where Checker's integer and real read it as nothing.
  result.values.emplace(std::string(key), std::string(value));
  switch (field.kind) {
    case SignalValueKind::kVersion:
      if (value != fmt::format("{}", kSignalFileVersion)) {
        c.fail("line {}: VER is {}, not {}", number, value, kSignalFileVersion);
      }
      break;
    case SignalValueKind::kInteger:
      if (!parse_canonical_integer(value)) {
        c.fail("line {}: {} is not an integer: '{}'", number, key, value);
      }
      break;
    case SignalValueKind::kReal:
      if (!parse_canonical_real(value)) {
        c.fail("line {}: {} is not a real as files write it: '{}'", number, key, value);
      }
      break;
    case SignalValueKind::kText:
      if (value.empty()) {
        c.fail("line {}: {} is empty", number, key);
      } else if (value.front() == ' ' || value.back() == ' ') {
        c.fail("line {}: {} has surrounding spaces", number, key);
      }
      break;
  }
}

// The rules between fields that hold for every file: the number, the provider, the chat.
void check_header(SignalFileCheck& result, std::optional<std::int64_t> expected_uid, Checker& c) {
  result.uid = c.integer("UID");
  // UID is judged only when its line was stored. An unparsable UID was already reported by
  // check_line and leaves uid empty.
  if (result.values.count("UID")) {
    if (result.uid && *result.uid < 1) c.fail("UID {} is not positive", *result.uid);
    if (result.uid && expected_uid && *result.uid != *expected_uid) {
      c.fail("UID {} does not match the file name's {}", *result.uid, *expected_uid);
    }
  }
  if (result.values.count("PROVIDER") && result.values["PROVIDER"].size() > kSignalProviderMax) {
    c.fail("PROVIDER is longer than {} characters", kSignalProviderMax);
  }
  // Two absent keys both read as empty and so agree.
  if (c.text("PKEY") != c.text("CHAT")) c.fail("PKEY and CHAT differ");
}

// What a known action asks of the other fields: the direction, the zeros a command carries,
// and the range of its own value. `command` is absent for a trade.
void check_action(std::string_view action, std::optional<Action> command, Checker& c) {
  const std::string dir = c.text("DIR");
  if (!command) {
    if (!side_from_text(dir)) c.fail("DIR '{}' is neither BUY nor SELL", dir);
  } else if (dir != action) {
    c.fail("DIR '{}' differs from ACTION '{}'", dir, action);
  }

  auto must_be_zero = [&](std::string_view key) {
    if (auto v = c.real(key); v && *v != 0.0) c.fail("{} must be 0.0 for {}", key, action);
  };
  if (command) {
    for (auto key : {"ENTRY_LO", "ENTRY_HI", "SL", "TP1", "TP2", "TP3", "TP4", "LOTS"}) {
      must_be_zero(key);
    }
  }
  // An absent command compares unequal to every Action, so a trade must carry MPRICE, MPCT, MBE
  // and MLEVEL as zero.
  if (command != Action::kModifySl && command != Action::kModifyTp) must_be_zero("MPRICE");
  if (command != Action::kClosePartial) {
    must_be_zero("MPCT");
  } else if (auto pct = c.real("MPCT"); pct && !(*pct > 0.0 && *pct <= 100.0)) {
    c.fail("MPCT {} is outside (0, 100]", *pct);
  }
  if (auto be = c.integer("MBE"); be) {
    if (*be != 0 && *be != 1) c.fail("MBE {} is neither 0 nor 1", *be);
    if (*be == 1 && command != Action::kCloseTp && command != Action::kClosePartial) {
      c.fail("MBE must be 0 for {}", action);
    }
  }
  if (auto level = c.integer("MLEVEL"); level) {
    if (command == Action::kCloseTp) {
      if (*level < 1 || *level > 3) c.fail("MLEVEL {} is outside 1 to 3 for CLOSE_TP", *level);
    } else if (*level != 0) {
      c.fail("MLEVEL must be 0 for {}", action);
    }
  }
}

}  // namespace

SignalFileCheck check_signal_file(std::string_view text, std::optional<std::int64_t> expected_uid) {
  SignalFileCheck result;
  Checker c(result);
  check_bytes(text, c);
  const std::vector<std::string_view> lines = split_lines(text);
  // A wrong count is reported, yet the lines that have a field are still checked, up to
  // kSignalFileLines.
  if (lines.size() != kSignalFileLines) {
    c.fail("{} lines instead of {}", lines.size(), kSignalFileLines);
  }
  for (size_t i = 0; i < lines.size() && i < kSignalFileLines; ++i) {
    check_line(i + 1, lines[i], kSignalFileFields[i], result, c);
  }
  check_header(result, expected_uid, c);
  const std::string action = c.text("ACTION");
  if (result.values.count("ACTION") && !is_known_action(action)) {
    c.fail("unknown ACTION '{}'", action);
  }
  // The command passed is whatever action_from_text gives, and check_action treats its absence as
  // a trade.
  if (is_known_action(action)) check_action(action, action_from_text(action), c);
  return result;
}

}  // namespace qv
