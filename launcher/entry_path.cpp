#include "launcher/entry_path.h"

#include "launcher/text.h"

namespace qv::onefile {

std::optional<std::filesystem::path> safe_entry_path(std::u16string_view stored) {
  if (stored.empty()) return std::nullopt;
  // A leading separator is a rooted or UNC path.
  if (stored.front() == u'\\' || stored.front() == u'/') return std::nullopt;
  std::filesystem::path out;
  std::size_t start = 0;
  bool first = true;
  while (start <= stored.size()) {
    std::size_t stop = stored.find_first_of(u"\\/", start);
    if (stop == stored.npos) stop = stored.size();
    const std::u16string_view part = stored.substr(start, stop - start);
    start = stop + 1;
    // "C:" and "C:name" name a drive; a colon anywhere else would name an alternate stream.
    if (part.find(u':') != part.npos) return std::nullopt;
    if (part == u"..") return std::nullopt;
    if (part.empty() || part == u".") {
      if (stop == stored.size()) break;
      continue;
    }
    out /= std::filesystem::path(utf16_to_native(part));
    first = false;
  }
  if (first) return std::nullopt;
  // The last level must name a file, not a folder.
  const char16_t last = stored.back();
  if (last == u'\\' || last == u'/') return std::nullopt;
  return out;
}

}  // namespace qv::onefile
