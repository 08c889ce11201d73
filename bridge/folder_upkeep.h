// Upkeep of the output folder while listening: the heartbeat file the expert advisor can
// watch and the deletion of signal and acknowledgement files nobody collected. File-system
// errors are ignored here by design (the next pass retries); the current time is a parameter
// so that callers and tests decide what "now" is (bridge/clock.h). Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

// "<unix seconds>\r\n": the whole content of the heartbeat file.
std::string heartbeat_text(std::int64_t unix_seconds);

// Rewrites out_dir/quorvane_heartbeat.txt in place with heartbeat_text(unix_seconds), without
// emptying it first: a disk without room keeps the previous beat whole. Never throws: a
// missing folder, a locked file or a full disk only skips this beat.
void write_heartbeat(const std::filesystem::path& out_dir, std::int64_t unix_seconds) noexcept;

// Deletes "qvsig_*.txt" files whose modification time lies more than kSignalFileTtl seconds
// before `now`, and "qvack_*.txt" files more than kAckFileTtl seconds before it (exactly
// the limit stays), in one pass over the folder. ".tmp" files, the heartbeat and everything else
// stay. Never throws: a missing folder, a vanished or undeletable file is skipped.
void cleanup_bridge_files(const std::filesystem::path& out_dir, double now) noexcept;
void cleanup_bridge_files(const std::filesystem::path& out_dir) noexcept;

}  // namespace qv
