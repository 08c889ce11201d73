// Program-wide constants with fixed values: names, file prefixes, timings and history columns.
// The paths that depend on the machine are computed once at start (app/app_paths.h).
// Plain compile-time values; safe to use from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qv {

inline constexpr std::string_view APP_NAME = "Quorvane";
inline constexpr std::string_view APP_VERSION = "3.0";
inline constexpr int LOG_KEEP_DAYS = 60;
// Loopback port of the single-instance guard. (The leading underscore marks it as the guard's
// own; other modules have no business with it.)
inline constexpr std::uint16_t SINGLE_PORT = 50573;
inline constexpr std::string_view FILE_PREFIX = "qvsig_";
inline constexpr std::string_view HEARTBEAT_FILE = "quorvane_heartbeat.txt";
inline constexpr int HEARTBEAT_SEC = 10;
inline constexpr std::string_view ACK_PREFIX = "qvack_";
// Signal files older than this are deleted; acknowledgement files live a fixed day.
inline constexpr int SIGNAL_FILE_TTL = 3600;
inline constexpr int ACK_FILE_TTL = 86400;
inline constexpr int ACK_TIMEOUT_SEC = 15;
inline constexpr int DUPLICATE_WINDOW_SEC = 120;
inline constexpr int HISTORY_DAYS = 90;
inline constexpr std::array<std::string_view, 14> HISTORY_FIELDS = {
    "date",     "time", "uid", "provider", "symbol", "dir", "entry_lo",
    "entry_hi", "sl",   "tp1", "tp2",      "tp3",    "tp4", "lots"};
// The window icon as base64 PNG; empty keeps the toolkit's default icon.
inline constexpr std::string_view APP_LOGO_B64 = "";

}  // namespace qv
