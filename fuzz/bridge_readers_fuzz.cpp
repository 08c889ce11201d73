// libFuzzer target for everything that reads files another program (or a hand edit) wrote:
// acknowledgement files, the history CSV and signal files under the contract check. Besides
// crashes and sanitizer findings it checks two round trips: CSV rows written and read back are
// the same rows, and a real written as file text reads back as the same double.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/ack_file.h"
#include "bridge/signal_contract.h"
#include "history/csv.h"
#include "parser/number_format.h"

namespace {

void check_csv_round_trip(std::string_view text) {
  std::vector<std::vector<std::string>> rows = qv::csv_parse(text);
  std::string written;
  std::vector<std::vector<std::string>> kept;
  for (auto& row : rows) {
    // A row of one empty field is written as an empty line, which reads back as no row.
    if (row.size() == 1 && row[0].empty()) continue;
    qv::csv_append_row(written, row);
    kept.push_back(std::move(row));
  }
  if (qv::csv_parse(written) != kept) __builtin_trap();
}

void check_real_round_trip(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return;
  double value;
  std::memcpy(&value, data, sizeof value);
  if (!std::isfinite(value)) return;
  const auto back = qv::parse_canonical_real(qv::real_text(value));
  if (!back || std::memcmp(&*back, &value, sizeof value) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qv::parse_ack(text);
  (void)qv::check_signal_file(text, 42);
  check_csv_round_trip(text);
  check_real_round_trip(data, size);
  return 0;
}
