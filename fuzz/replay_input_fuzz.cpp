// libFuzzer target for qv-replay's input: the input is the whole stream of JSON lines, read as
// qv-replay reads it. Any bytes give updates and skipped lines, never a crash; every line that
// is not blank is either played or reported as skipped, once, in order, and every time an
// update carries is one the copier can take.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/replay/replay_client.h"

namespace {

// Lines holding something besides spaces, tabs and carriage returns.
size_t lines_not_blank(std::string_view text) {
  size_t count = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++count;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  long last_skipped = 0;
  size_t handled = 0;
  qv::read_replay_lines(
      in,
      [&](const qv::MessageEvent& ev) {
        // The copier turns both times into whole seconds of 64 bits.
        if (!(std::abs(ev.date) < 9223372036854775808.0)) __builtin_trap();
        if (ev.now && !(std::abs(*ev.now) < 9223372036854775808.0)) __builtin_trap();
        ++handled;
      },
      [&](long line_no) {
        if (line_no <= last_skipped) __builtin_trap();
        last_skipped = line_no;
        ++handled;
      });
  if (handled != lines_not_blank(text)) __builtin_trap();
  return 0;
}
