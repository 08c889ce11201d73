// The custom-format modes of qv-parse: "--fmt-detect" reads {"text": ...} lines and writes
// the detected numbers of each as [{"value", "label", "role"}, ...]; "--fmt-build" reads
// {"text": ..., "roles": [...]} lines and writes {"pattern": ...}. One output line per input
// line; a line that cannot be read gives {"error": "..."} and the tool goes on.
#pragma once

#include <iosfwd>
#include <string_view>

namespace qv::tools {

bool is_format_mode(std::string_view arg);

// Runs `mode` (one for which is_format_mode holds) over the lines of `in`; the exit code.
int run_format_mode(std::string_view mode, std::istream& in, std::ostream& out);

}  // namespace qv::tools
