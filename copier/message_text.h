// Small text helpers of the message pipeline: the one-line preview of a message in log lines,
// the white-space collapse and fingerprint of duplicate keys, the unreadable-letters hint and
// the one-line
// form every log line is shown and stored in. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Every run of white space (Unicode's, as far as messages use it) replaced by one space,
// leading and trailing white space removed.
std::string collapse_space(std::string_view text);

// collapse_space(text) cut to its first 60 characters.
std::string message_preview(std::string_view text);

// What the duplicate check compares, kept in the state across restarts: a 64-bit FNV-1a hash
// of the chat and the normalised, space-collapsed text, as 16 hex digits. Two texts of one chat
// that are not the same collide once in 2^64, which only ever drops that one repost.
std::string duplicate_fingerprint(std::int64_t chat, std::string_view normalized_text);

// "  [unreadable letters: a b c (U+0410, U+0412)]" for the letters normalisation cannot read
// (the first 10, the code points of the first 5); "" when there are none.
std::string unreadable_hint(std::string_view text);

// `line` with every control character shown as a space: ASCII's (line breaks, tabs, escapes,
// DEL), the C1 controls U+0080..U+009F and the line and paragraph separators U+2028, U+2029.
// A provider name or symbol holding a line break can then not forge a line of its own in the
// log pane or the daily log file.
std::string log_line_text(std::string_view line);

}  // namespace qv
