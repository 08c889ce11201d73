#include "bridge/folder_upkeep.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "app/file_names.h"
#include "bridge/clock.h"

namespace qv {
namespace {

// The files a pass deletes: those named prefix*.txt older than max_age seconds.
struct Expiry {
  std::string_view prefix;
  double max_age;
};

// One listing of the folder for every kind of file (the terminals' shared folder can be large).
void delete_expired(const std::filesystem::path& out_dir, std::initializer_list<Expiry> kinds,
                    double now) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(out_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // Names are compared as UTF-8: the native narrow form throws on Windows for a name
    // outside the ANSI code page, which would end the pass at that file.
    const std::optional<std::string> name = file_name_utf8(path);
    if (!name) continue;
    const Expiry* kind = nullptr;
    for (const Expiry& k : kinds) {
      if (file_name_matches(*name, k.prefix, ".txt")) kind = &k;
    }
    if (kind == nullptr) continue;
    std::error_code file_ec;
    if (it->is_directory(file_ec)) continue;
    const auto mtime = fs::last_write_time(path, file_ec);
    if (file_ec) continue;
    const double mtime_sec =
        std::chrono::duration<double>(std::chrono::file_clock::to_sys(mtime).time_since_epoch())
            .count();
    if (now - mtime_sec > kind->max_age) fs::remove(path, file_ec);
  }
}

}  // namespace

std::string heartbeat_text(std::int64_t unix_seconds) {
  return fmt::format("{}\r\n", unix_seconds);
}

void write_heartbeat(const std::filesystem::path& out_dir, std::int64_t unix_seconds) noexcept {
  try {
    write_file_in_place(out_dir / kHeartbeatFile, heartbeat_text(unix_seconds));
  } catch (...) {
    // A missed beat is harmless; the next pass writes the file again.
  }
}

void cleanup_bridge_files(const std::filesystem::path& out_dir, double now) noexcept {
  try {
    delete_expired(out_dir,
                   {{kFilePrefix, static_cast<double>(kSignalFileTtl)},
                    {kAckPrefix, static_cast<double>(kAckFileTtl)}},
                   now);
  } catch (...) {
    // Only allocation can throw here; clean-up is best effort and runs again next pass.
  }
}

void cleanup_bridge_files(const std::filesystem::path& out_dir) noexcept {
  cleanup_bridge_files(out_dir, unix_now());
}

}  // namespace qv
