// The child's command line on Windows: arguments joined with single spaces, each quoted so
// that the Windows argument splitter gives it back unchanged. An empty argument is written as
// "" so it reaches the application instead of vanishing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv::onefile {

// Longest command line Windows accepts, in UTF-16 units.
inline constexpr std::size_t kMaxCommandLine = 32768;

// One argument as it appears on the command line.
std::wstring quote_argument(const std::wstring& arg);
// The whole line, or nullopt when it would be longer than kMaxCommandLine units.
std::optional<std::wstring> join_command_line(const std::vector<std::wstring>& args);

}  // namespace qv::onefile
