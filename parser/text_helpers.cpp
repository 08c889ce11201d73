/*
 * Joins pattern pieces, turns captured decimal text into doubles and shortens long runs of white
 * space. squeeze_space scans the text twice with for_each_run. The first pass only asks
 * needs_squeeze whether any run is too long, so text that needs no change comes back as the same
 * view. The second pass copies the text into the caller's buffer and rewrites only the runs that
 * need it.
 */
#include "parser/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace qv {

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out += p;
  return out;
}

double to_real(std::string_view digits) {
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: overflow when a digit other than 0 stands before the point.
    for (char c : digits) {
      if (c == '.') break;
      if (c != '0') return std::numeric_limits<double>::infinity();
    }
    return 0.0;
  }
  if (ec != std::errc()) return 0.0;
  return value;
}

namespace {

struct Run {
  size_t begin, end;         // the whole run of white space
  size_t first_nl, last_nl;  // npos when the run holds no line break
};

bool needs_squeeze(const Run& r) {
  // A run without a line break is limited as a whole. With a break, three parts are checked
  // separately: the part before the first break, the part from the first to the last break
  // inclusive, and the part after the last break. Example: 3 spaces, 20 line breaks, 2 spaces
  // needs shortening only for its middle part of 20.
  if (r.first_nl == std::string_view::npos) return r.end - r.begin > kSqueezeKeep;
  return r.first_nl - r.begin > kSqueezeKeep || r.last_nl + 1 - r.first_nl > kSqueezeKeep ||
         r.end - (r.last_nl + 1) > kSqueezeKeep;
}

template <class F>
void for_each_run(std::string_view t, F&& f) {
  size_t i = 0;
  while (i < t.size()) {
    if (!is_space(t[i])) {
      ++i;
      continue;
    }
    Run r{i, i, std::string_view::npos, std::string_view::npos};
    while (i < t.size() && is_space(t[i])) {
      if (t[i] == '\n') {
        if (r.first_nl == std::string_view::npos) r.first_nl = i;
        r.last_nl = i;
      }
      ++i;
    }
    r.end = i;
    // Runs are reported in text order, and each one is maximal; the second pass of squeeze_space
    // relies on this to copy the text between runs.
    f(r);
  }
}

}  // namespace

std::string_view squeeze_space(std::string_view t, std::string& buf) {
  bool any = false;
  for_each_run(t, [&](const Run& r) { any = any || needs_squeeze(r); });
  if (!any) return t;

  buf.clear();
  buf.reserve(t.size());
  size_t copied = 0;
  for_each_run(t, [&](const Run& r) {
    if (!needs_squeeze(r)) return;
    buf.append(t.substr(copied, r.begin - copied));
    if (r.first_nl == std::string_view::npos) {
      // A horizontal run keeps its last kSqueezeKeep characters.
      buf.append(t.substr(r.end - kSqueezeKeep, kSqueezeKeep));
    } else {
      const size_t head = std::min(r.first_nl - r.begin, kSqueezeKeep);
      buf.append(t.substr(r.first_nl - head, head));
      if (r.last_nl + 1 - r.first_nl > kSqueezeKeep) {
        // The whole middle becomes one break, including any spaces between the breaks. The example
        // above becomes 3 spaces, one break, 2 spaces.
        buf += '\n';
      } else {
        buf.append(t.substr(r.first_nl, r.last_nl + 1 - r.first_nl));
      }
      const size_t tail = std::min(r.end - (r.last_nl + 1), kSqueezeKeep);
      buf.append(t.substr(r.end - tail, tail));
    }
    copied = r.end;
  });
  // Copies the text after the last shortened run. Runs that needed no change are copied through
  // here or through the next run's prefix. The returned view is valid only while `buf` is alive
  // and unchanged.
  buf.append(t.substr(copied));
  return buf;
}

}  // namespace qv
