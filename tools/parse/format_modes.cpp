/*
 * Answers the two custom-format modes one input line at a time. run_format_mode parses each line
 * as a JSON object and hands it to detect or build. Those read "text", and for build also "roles",
 * through the member helpers, which throw invalid_argument when a member has the wrong shape.
 * Every exception is caught and written as an {"error": ...} line, so each input line gets exactly
 * one output line.
 */
#include "tools/parse/format_modes.h"

#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/json_store.h"
#include "parser/custom_format.h"

namespace qv::tools {
namespace {

constexpr std::string_view kDetect = "--fmt-detect";
constexpr std::string_view kBuild = "--fmt-build";

std::string text_member(const Json& line) {
  auto it = line.find("text");
  if (it == line.end() || !it->is_string())
    throw std::invalid_argument("\"text\" must be a string");
  return it->get<std::string>();
}

// Roles keep the order of the list. An empty list passes here as an empty vector, and the first
// bad element stops the whole line with an error.
std::vector<NumberRole> roles_member(const Json& line) {
  auto it = line.find("roles");
  if (it == line.end() || !it->is_array()) throw std::invalid_argument("\"roles\" must be a list");
  std::vector<NumberRole> roles;
  for (const Json& r : *it) {
    if (!r.is_string()) throw std::invalid_argument("every role must be a string");
    const std::optional<NumberRole> role = number_role_from_text(r.get_ref<const std::string&>());
    if (!role) throw std::invalid_argument("every role must be ENTRY, SL, TP or IGNORE");
    roles.push_back(*role);
  }
  return roles;
}

Json detect(const Json& line) {
  Json rows = Json::array();
  for (const DetectedNumber& d : fmt_detect(text_member(line))) {
    rows.push_back(
        Json{{"value", d.value}, {"label", d.label}, {"role", std::string(to_text(d.role))}});
  }
  return rows;
}

Json build(const Json& line) {
  return Json{{"pattern", fmt_build(text_member(line), roles_member(line))}};
}

}  // namespace

bool is_format_mode(std::string_view arg) { return arg == kDetect || arg == kBuild; }

int run_format_mode(std::string_view mode, std::istream& in, std::ostream& out) {
  for (std::string line; std::getline(in, line);) {
    // Drops the carriage return of a CRLF line so input with Windows line endings parses the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Json result;
    try {
      const Json request = Json::parse(line, nullptr, false);
      if (request.is_discarded()) throw std::invalid_argument("not a JSON document");
      if (!request.is_object()) throw std::invalid_argument("not a JSON object");
      // Any mode other than kDetect runs build, so callers must pass only a mode that
      // is_format_mode accepts.
      result = mode == kDetect ? detect(request) : build(request);
    } catch (const std::exception& e) {
      result = Json{{"error", e.what()}};
    }
    // The replace handler substitutes invalid UTF-8 instead of throwing, which would escape this
    // loop's try. The flush sends each answer at once to a reader on a pipe.
    out << result.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    out.flush();
  }
  return 0;
}

}  // namespace qv::tools
