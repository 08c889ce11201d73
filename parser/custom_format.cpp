#include "parser/custom_format.h"

namespace qv {

std::optional<ParseResult> _custom_format_hit(const CustomRules*, std::string_view,
                                              const Provider&) {
  return std::nullopt;
}

}  // namespace qv
