// Program-wide constants with fixed values: the program's name and version, the names and
// prefixes of the files shared with the expert advisor, timings and ages (heartbeat, file
// lifetimes, acknowledgement timeout, duplicate window, default signal age, log and history
// retention), the history's columns and the window icon. Every layer may use them; anything
// that depends on the machine (the paths) belongs in app/app_paths.h instead. Plain
// compile-time values, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qv {

inline constexpr std::string_view kAppName = "Quorvane";
inline constexpr std::string_view kAppVersion = "3.0";
inline constexpr int kLogKeepDays = 60;
inline constexpr std::string_view kFilePrefix = "qvsig_";
inline constexpr std::string_view kHeartbeatFile = "quorvane_heartbeat.txt";
inline constexpr int kHeartbeatSec = 10;
inline constexpr std::string_view kAckPrefix = "qvack_";
// Signal files older than this are deleted; acknowledgement files live a fixed day.
inline constexpr int kSignalFileTtl = 3600;
inline constexpr int kAckFileTtl = 86400;
inline constexpr int kAckTimeoutSec = 15;
inline constexpr int kDuplicateWindowSec = 120;
// Signals older than this many seconds are skipped when the user has set no other limit.
inline constexpr std::int64_t kDefaultMaxAgeSec = 300;
inline constexpr int kHistoryDays = 90;
inline constexpr std::array<std::string_view, 14> kHistoryFields = {
    "date",     "time", "uid", "provider", "symbol", "dir", "entry_lo",
    "entry_hi", "sl",   "tp1", "tp2",      "tp3",    "tp4", "lots"};
// The window icon as base64 PNG (48x48: a white Q with a green arrow on blue); empty keeps
// the toolkit's default icon.
inline constexpr std::string_view kAppLogoB64 =
    "iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAYAAABXAvmHAAABCklEQVR42u3a3Q3CMAwEYE/BGIzCLmzEQOwE6kOR"
    "BbRxa5/jU2Kpj4T7QmjzU5GdutwerwqXHK0qwQ9DqgY3QVjCbyKoAWzhfxDUANbwH0RkY9YqBfBWV0BUdQFEVyoA"
    "VSkAb4hohESFj+wICAAxfiPadANQt+EUgOVz1+cd1rYZ4OmlBdBCeNoXZO9rwBlECkAHtFz0gC0EFeAfgg7wjSgL"
    "0EUP0AiaIWQNlg5Yv8Ay1lvh4A8y71SihSg9mdNjHrG4gU+nLXebFEDkmiByVTbWkhK9qE8DVEKU2NhK+xMjtxbh"
    "D7KMzd0ziHLb611/gUhEl/OBeUoz5BnZPCeep/UDvTNB+9bKXsY3iW4sds1sSTcAAAAASUVORK5CYII=";

}  // namespace qv
