#include "bridge/signal_contract.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "bridge/signal_file.h"
#include "parser/number_format.h"

namespace qv {
namespace {

constexpr std::string_view kActions[] = {"TRADE", "MODIFY_SL", "MODIFY_TP",    "MODIFY_BE",
                                         "CLOSE", "CLOSE_TP",  "CLOSE_PARTIAL"};

bool is_known_action(std::string_view a) {
  for (auto known : kActions) {
    if (a == known) return true;
  }
  return false;
}

enum class Kind { kFixed, kInteger, kText, kReal };

Kind kind_of(std::string_view key) {
  if (key == "VER") return Kind::kFixed;
  if (key == "PROVIDER" || key == "ACTION" || key == "SYMBOL" || key == "DIR") return Kind::kText;
  if (key == "UID" || key == "PKEY" || key == "CHAT" || key == "MSG" || key == "TIME" ||
      key == "MBE" || key == "MLEVEL") {
    return Kind::kInteger;
  }
  return Kind::kReal;
}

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

std::optional<std::int64_t> parse_canonical_integer(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  if (text == "-0") return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_canonical_real(std::string_view text) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  if (real_text(value) != text) return std::nullopt;
  return value;
}

SignalFileCheck check_signal_file(std::string_view text, std::optional<std::int64_t> expected_uid) {
  SignalFileCheck result;
  Checker c(result);

  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 || byte >= 0x7F) && byte != '\r' && byte != '\n') {
      c.fail("byte {} is 0x{:02X}, not printable ASCII", i, byte);
      break;
    }
  }
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") {
    c.fail("the file does not end with CR LF");
  }

  // Lines are what lies between CR LF pairs; a lone CR or LF inside one is a fault of its own.
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  if (lines.size() != std::size(SIGNAL_FILE_KEYS)) {
    c.fail("{} lines instead of {}", lines.size(), std::size(SIGNAL_FILE_KEYS));
  }

  for (size_t i = 0; i < lines.size() && i < std::size(SIGNAL_FILE_KEYS); ++i) {
    const std::string_view line = lines[i];
    const std::string_view want = SIGNAL_FILE_KEYS[i];
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      c.fail("line {} holds a line break that is not CR LF", i + 1);
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      c.fail("line {} has no '='", i + 1);
      continue;
    }
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key != want) {
      c.fail("line {}: key {} where {} belongs", i + 1, key, want);
      continue;
    }
    result.values.emplace(std::string(key), std::string(value));
    switch (kind_of(key)) {
      case Kind::kFixed:
        if (value != "3") c.fail("line {}: VER is {}, not 3", i + 1, value);
        break;
      case Kind::kInteger:
        if (!parse_canonical_integer(value))
          c.fail("line {}: {} is not an integer: '{}'", i + 1, key, value);
        break;
      case Kind::kReal:
        if (!parse_canonical_real(value))
          c.fail("line {}: {} is not a real as files write it: '{}'", i + 1, key, value);
        break;
      case Kind::kText:
        if (value.empty()) {
          c.fail("line {}: {} is empty", i + 1, key);
        } else if (value.front() == ' ' || value.back() == ' ')
          c.fail("line {}: {} has surrounding spaces", i + 1, key);
        break;
    }
  }

  result.uid = c.integer("UID");
  if (result.values.count("UID")) {
    if (result.uid && *result.uid < 1) c.fail("UID {} is not positive", *result.uid);
    if (result.uid && expected_uid && *result.uid != *expected_uid) {
      c.fail("UID {} does not match the file name's {}", *result.uid, *expected_uid);
    }
  }
  if (result.values.count("PROVIDER") && result.values["PROVIDER"].size() > 24) {
    c.fail("PROVIDER is longer than 24 characters");
  }
  if (c.text("PKEY") != c.text("CHAT")) c.fail("PKEY and CHAT differ");

  const std::string action = c.text("ACTION");
  const std::string dir = c.text("DIR");
  if (result.values.count("ACTION") && !is_known_action(action))
    c.fail("unknown ACTION '{}'", action);
  if (action == "TRADE") {
    if (dir != "BUY" && dir != "SELL") c.fail("DIR '{}' is neither BUY nor SELL", dir);
  } else if (is_known_action(action) && dir != action) {
    c.fail("DIR '{}' differs from ACTION '{}'", dir, action);
  }

  if (is_known_action(action)) {
    const bool trade = action == "TRADE";
    auto must_be_zero = [&](std::string_view key) {
      if (auto v = c.real(key); v && *v != 0.0) c.fail("{} must be 0.0 for {}", key, action);
    };
    if (!trade) {
      for (auto key : {"ENTRY_LO", "ENTRY_HI", "SL", "TP1", "TP2", "TP3", "TP4", "LOTS"})
        must_be_zero(key);
    }
    if (action != "MODIFY_SL" && action != "MODIFY_TP") must_be_zero("MPRICE");
    if (action != "CLOSE_PARTIAL") {
      must_be_zero("MPCT");
    } else if (auto pct = c.real("MPCT"); pct && !(*pct > 0.0 && *pct <= 100.0)) {
      c.fail("MPCT {} is outside (0, 100]", *pct);
    }
    if (auto be = c.integer("MBE"); be) {
      if (*be != 0 && *be != 1) c.fail("MBE {} is neither 0 nor 1", *be);
      if (*be == 1 && action != "CLOSE_TP" && action != "CLOSE_PARTIAL")
        c.fail("MBE must be 0 for {}", action);
    }
    if (auto level = c.integer("MLEVEL"); level) {
      if (action == "CLOSE_TP") {
        if (*level < 1 || *level > 3) c.fail("MLEVEL {} is outside 1 to 3 for CLOSE_TP", *level);
      } else if (*level != 0) {
        c.fail("MLEVEL must be 0 for {}", action);
      }
    }
  }
  return result;
}

}  // namespace qv
