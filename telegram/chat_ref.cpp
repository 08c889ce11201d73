/*
 * Turns a typed chat reference into a lookup key. Empty text and invite links are refused with the
 * user's message. A public link is cut down to the name it carries and leading '@' signs are
 * removed. Text that parse_whole accepts becomes a peer id; anything else is returned as a
 * username.
 */
#include "telegram/chat_ref.h"

#include <string>

#include "app/text.h"
#include "telegram/errors.h"

namespace qv {

namespace {

bool is_word(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Removes `prefix` from the front of `s` when it is there.
bool eat(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// The run of letters, digits and underscores a public link names, or nothing.
std::optional<std::string_view> public_link_name(std::string_view t) {
  if (!eat(t, "https://")) eat(t, "http://");
  if (!eat(t, kTgShortDomain) && !eat(t, kTgLongDomain)) return std::nullopt;
  if (!eat(t, "/")) return std::nullopt;
  eat(t, "s/");
  size_t n = 0;
  while (n < t.size() && is_word(t[n])) ++n;
  if (n == 0) return std::nullopt;
  return t.substr(0, n);
}

bool is_invite(std::string_view t) {
  if (t.starts_with("+")) return true;
  std::string head = std::string(kTgShortDomain) + "/";
  // Any occurrence of t.me/ followed by '+' or "joinchat" counts, wherever it sits in the text.
  for (size_t at = t.find(head); at != std::string_view::npos; at = t.find(head, at + 1)) {
    std::string_view rest = t.substr(at + head.size());
    if (rest.starts_with("+") || rest.starts_with("joinchat")) return true;
  }
  return false;
}

}  // namespace

ChatRef parse_chat_ref(std::string_view ref) {
  std::string_view t = trimmed(ref);
  if (t.empty()) {
    throw UserError("Type a username, " + std::string(kTgShortDomain) + " link or ID first.");
  }
  if (is_invite(t)) {
    throw UserError(
        "Private invite links can't be looked up.\n"
        "Join the channel in your Telegram app first, then use 'Pick from my chats'.");
  }
  if (auto name = public_link_name(t)) t = *name;
  while (t.starts_with('@')) t.remove_prefix(1);
  if (auto id = parse_whole(t)) return *id;
  return std::string(t);
}

}  // namespace qv
