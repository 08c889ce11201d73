// The custom-format modes of qv-parse: "--fmt-detect" reads {"text": ...} lines and writes
// the detected numbers of each; "--fmt-build" reads {"text": ..., "roles": [...]} lines and
// writes {"pattern": ...}. One output line per input line; blank lines are skipped.
#pragma once

#include <iosfwd>
#include <string_view>

namespace qv::tools {

bool is_format_mode(std::string_view arg);

// Runs `mode` (one for which is_format_mode holds) over the lines of `in`. A line that is no
// JSON object with the members the mode needs gives {"error": ...} and exit code 1 at the end.
int run_format_mode(std::string_view mode, std::istream& in, std::ostream& out);

}  // namespace qv::tools
