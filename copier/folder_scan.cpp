#include "copier/folder_scan.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "app/constants.h"
#include "app/environment.h"
#include "app/file_names.h"
#include "app/text.h"
#include "bridge/ack_file.h"
#include "copier/state.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The number in a name "qvsig_<digits><suffix>", or nothing.
std::optional<std::int64_t> signal_number(const std::string& name, std::string_view suffix) {
  if (!file_name_matches(name, kFilePrefix, suffix)) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(
      kFilePrefix.size(), name.size() - kFilePrefix.size() - suffix.size());
  const std::optional<std::int64_t> uid = parse_whole(digits);
  if (!uid || *uid < 1) return std::nullopt;
  return uid;
}

// The field `key` as a whole number, or nothing when it is missing or not one.
std::optional<std::int64_t> whole_field(const AckFields& fields, std::string_view key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  return parse_whole(it->second);
}

// The key=value lines of a signal or acknowledgement file (both are read the way the
// acknowledgement reader reads them); nothing for a file too big to be one of ours.
std::optional<AckFields> small_file_fields(const fs::path& path) {
  constexpr std::uintmax_t kLargest = 64 * 1024;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kLargest) return std::nullopt;
  try {
    return read_ack(path);
  } catch (const std::exception&) {
    return std::nullopt;  // gone meanwhile (the window deletes acknowledgements it has read)
  }
}

}  // namespace

FolderScan scan_output_folder(const fs::path& out_dir,
                              const std::vector<std::pair<std::string, std::int64_t>>& seen) {
  std::unordered_set<std::int64_t> known;
  std::int64_t oldest_known = 0;
  for (const auto& [key, uid] : seen) {
    if (uid <= 0) continue;
    known.insert(uid);
    if (oldest_known == 0 || uid < oldest_known) oldest_known = uid;
  }
  FolderScan scan;
  std::vector<std::pair<std::int64_t, fs::path>> unknown;
  const auto saw = [&scan](std::int64_t uid, const fs::path& file) {
    if (uid <= scan.highest) return;
    scan.highest = uid;
    scan.highest_file = path_to_utf8(file);
  };
  std::error_code ec;
  for (fs::directory_iterator it(out_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::optional<std::string> name = file_name_utf8(it->path());
    std::error_code file_ec;
    if (!name || !it->is_regular_file(file_ec)) continue;
    if (const std::optional<std::int64_t> uid = signal_number(*name, ".txt")) {
      saw(*uid, it->path());
      // Older than anything the state remembers: its message left the state's memory long
      // ago, as it would have anyway.
      if (!known.contains(*uid) && *uid > oldest_known) unknown.emplace_back(*uid, it->path());
    } else if (const std::optional<std::int64_t> temp = signal_number(*name, ".tmp")) {
      // Not a number to stay above: no expert advisor ever saw a file under it.
      scan.temps.emplace_back(it->path(), *temp);
    } else if (file_name_matches(*name, kAckPrefix, ".txt")) {
      if (const std::optional<AckFields> fields = small_file_fields(it->path())) {
        if (const std::optional<std::int64_t> uid = whole_field(*fields, "UID")) {
          saw(*uid, it->path());
        }
      }
    }
  }
  // The newest, oldest first, so that the state remembers them in order.
  std::sort(unknown.begin(), unknown.end());
  if (unknown.size() > kFolderScanAdoptedMost) {
    unknown.erase(unknown.begin(), unknown.end() - kFolderScanAdoptedMost);
  }
  for (const auto& [uid, file] : unknown) {
    const std::optional<AckFields> fields = small_file_fields(file);
    if (!fields) continue;
    const std::optional<std::int64_t> chat = whole_field(*fields, "CHAT"),
                                      msg = whole_field(*fields, "MSG");
    if (chat && msg && *msg != uid) {
      scan.handled.emplace_back(message_key(*chat, *msg), uid);
    }
  }
  return scan;
}

}  // namespace qv
