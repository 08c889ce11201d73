// Checks a signal file's text against the contract the expert advisor relies on: the lines of
// kSignalFileFields in order, each ended by "\r\n", printable ASCII, values well-formed
// (canonical integers, shortest reals, known actions and directions, the zeros a management
// command must carry). Used by the expert-advisor simulator and by tests. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct SignalFileCheck {
  std::map<std::string, std::string, std::less<>> values;  // key to value, as read
  std::optional<std::int64_t> uid;    // the UID line, when it holds a valid number
  std::vector<std::string> problems;  // each a short sentence; empty when the file conforms

  bool ok() const { return problems.empty(); }
};

// `expected_uid`, when given, is the number from the file name; the UID line must match it.
SignalFileCheck check_signal_file(std::string_view text,
                                  std::optional<std::int64_t> expected_uid = std::nullopt);

// "0" or an optional "-" and digits without a leading zero, within 64 bits.
std::optional<std::int64_t> parse_canonical_integer(std::string_view text);

// A real written the way the files write reals (the shortest round-trip text, ".0" on whole
// numbers, exponent form outside [1e-4, 1e16)); anything else gives nothing.
std::optional<double> parse_canonical_real(std::string_view text);

}  // namespace qv
