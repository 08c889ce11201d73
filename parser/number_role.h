// The role a number of an example message plays in a custom format, and its stored text
// ("ENTRY", "SL", "TP", "IGNORE"). The text is used only where roles are read or written:
// the rules file, the window and the developer tools; everything else works on the enum.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qv {

enum class NumberRole { kEntry, kStopLoss, kTakeProfit, kIgnore };

// Every role, in the order the window offers them.
inline constexpr std::array<NumberRole, 4> kNumberRoles = {
    NumberRole::kEntry, NumberRole::kStopLoss, NumberRole::kTakeProfit, NumberRole::kIgnore};

constexpr std::string_view to_text(NumberRole role) {
  switch (role) {
    case NumberRole::kEntry:
      return "ENTRY";
    case NumberRole::kStopLoss:
      return "SL";
    case NumberRole::kTakeProfit:
      return "TP";
    case NumberRole::kIgnore:
      return "IGNORE";
  }
  return "IGNORE";
}

// The role stored as `text`, compared exactly ("entry" is not a role); nullopt for any other
// text.
constexpr std::optional<NumberRole> number_role_from_text(std::string_view text) {
  for (NumberRole role : kNumberRoles) {
    if (to_text(role) == text) return role;
  }
  return std::nullopt;
}

}  // namespace qv
