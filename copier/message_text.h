// Small text helpers of the message pipeline: the one-line preview of a message in log lines,
// the white-space collapse of duplicate keys and the unreadable-letters hint. Pure.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Every run of white space (Unicode's, as far as messages use it) replaced by one space,
// leading and trailing white space removed.
std::string collapse_space(std::string_view text);

// collapse_space(text) cut to its first 60 characters.
std::string message_preview(std::string_view text);

// "  [unreadable letters: a b c (U+0410, U+0412)]" for the letters normalisation cannot read
// (the first 10, the code points of the first 5); "" when there are none.
std::string unreadable_hint(std::string_view text);

}  // namespace qv
