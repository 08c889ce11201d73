// What an output folder shows about the numbers and messages already copied there, read in one
// pass over its names when the copier starts writing to it: the highest number of a signal or
// acknowledgement file, the messages of signal files the state does not know, and the
// temporary files of copies a crash cut short. Reads files only; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct FolderScan {
  // The highest number of a signal or acknowledgement file there, and that file (UTF-8).
  std::int64_t highest = 0;
  std::string highest_file;
  // The messages ("chat:message id", number) of the signal files whose numbers `seen` lacks
  // and that are newer than the oldest it holds: at most kFolderScanAdoptedMost, the newest,
  // oldest first. A manual signal (its own number as the message id) stands for no message.
  std::vector<std::pair<std::string, std::int64_t>> handled;
  // Temporary signal files (path, number).
  std::vector<std::pair<std::filesystem::path, std::int64_t>> temps;
};

// Only a message posted within the age limit can be copied at all, and remembering thousands
// would push the state's own recent keys out.
inline constexpr size_t kFolderScanAdoptedMost = 1000;

// `seen`: the state's keys with their numbers (State::seen_entries()).
FolderScan scan_output_folder(const std::filesystem::path& out_dir,
                              const std::vector<std::pair<std::string, std::int64_t>>& seen);

}  // namespace qv
