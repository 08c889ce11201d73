// Names and ages of the files exchanged with the expert advisor in the output folder. These
// values are the contract with the terminal side and must never change between versions.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

inline constexpr std::string_view FILE_PREFIX = "qvsig_";
inline constexpr std::string_view ACK_PREFIX = "qvack_";
inline constexpr std::string_view HEARTBEAT_FILE = "quorvane_heartbeat.txt";
inline constexpr std::int64_t HEARTBEAT_SEC = 10;
inline constexpr std::int64_t SIGNAL_FILE_TTL = 3600;
// Acknowledgement files are kept a day whatever the signal lifetime is.
inline constexpr std::int64_t ACK_FILE_TTL = 86400;

}  // namespace qv
