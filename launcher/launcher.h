// The one-file launcher: as the parent it unpacks the attached archive into a fresh folder,
// starts its own executable again as the child, waits, removes the folder and ends with the
// child's exit code; as the child it loads the archive's first entry (the application
// module) from that folder and runs it. Holds no application logic.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace qv::onefile {

// Runs the launcher over the attached data and returns the process's exit code.
int launcher_main(std::span<const std::uint8_t> attached, int argc, char** argv);

// Calls `try_remove` until it reports the folder gone, at most `attempts` times, with
// `pause` between attempts. True when the folder went.
bool remove_with_retries(const std::function<bool()>& try_remove,
                         const std::function<void()>& pause, int attempts = 21);

// Decimal text of a process id, complete and without overflow.
std::optional<std::uint64_t> parse_pid(const std::string& text);

}  // namespace qv::onefile
