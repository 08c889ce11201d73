// What the user typed to name a chat (@username, a t.me link, a numeric id) turned into what
// the client looks up. Pure; throws UserError with the text the user sees for empty input and
// for private invite links, which cannot be looked up.
#pragma once

#include <string_view>

#include "telegram/client.h"

namespace qv {

// The short-link domain and its long form, and the host of the API-development site.
inline constexpr std::string_view kTgShortDomain = "t.me";
inline constexpr std::string_view kTgLongDomain = "telegram.me";
inline constexpr std::string_view kTgApiHost = "my.telegram.org";

// The peer id when the whole text is a signed decimal number, else the username (link and
// leading "@" signs removed).
ChatRef parse_chat_ref(std::string_view ref);

}  // namespace qv
