/*
 * Implements the UTF-8 file-name conversion and the prefix-and-suffix match; only the two ends of
 * a name are compared, so anything may stand between them.
 */
#include "app/file_names.h"

#include <algorithm>

#include "app/environment.h"
#include "app/text.h"

namespace qv {
namespace {

bool same_text(std::string_view a, std::string_view b, bool ignore_case) {
  if (!ignore_case) return a == b;
  // The four-iterator std::equal also requires equal lengths; with case ignored, each byte pair is
  // compared through ascii_upper.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

}  // namespace

std::optional<std::string> file_name_utf8(const std::filesystem::path& path) noexcept {
  try {
    return path_to_utf8(path.filename());
  } catch (...) {
    return std::nullopt;
  }
}

bool file_name_matches(std::string_view name, std::string_view prefix, std::string_view suffix,
                       bool ignore_case) {
  // The prefix and suffix may not overlap: with qvsig_ and .txt, qvsig.txt has 9 bytes, fewer than
  // 10, and fails here.
  if (name.size() < prefix.size() + suffix.size()) return false;
  return same_text(name.substr(0, prefix.size()), prefix, ignore_case) &&
         same_text(name.substr(name.size() - suffix.size()), suffix, ignore_case);
}

}  // namespace qv
