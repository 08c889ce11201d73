// qv-parse: the signal parser on the command line, for developers. Reads JSON lines from
// standard input, each {"text": ..., "provider": object or null, "rules": rule set object
// (optional)}, and writes one JSON line per input line:
// {"sig": record or null, "reason": text or null, "describe": text or null, "file": text or
// null}, where "file" is the exact signal file the record would be written as (uid 1,
// provider "P", chat -1001234567890, message 7, time 1700000000).
// A line that cannot be read gives {"error": "..."} and the tool goes on.
// With "--fmt-detect" or "--fmt-build" it serves the custom-format modes instead
// (tools/parse/format_modes.h); "--help" prints how to use it, and any other argument the same
// to standard error with status 2.
#include <iostream>
#include <string>

#include "app/json_store.h"
#include "app/provider.h"
#include "bridge/signal_file.h"
#include "parser/custom_rules.h"
#include "parser/signal.h"
#include "parser/trade_parser.h"
#include "parser/validation.h"
#include "tools/parse/format_modes.h"

namespace {

constexpr const char* kUsage =
    "Usage: qv-parse [--fmt-detect | --fmt-build | --help]\n"
    "Reads JSON lines on standard input and answers each with one JSON line.\n"
    "  (no option)    {\"text\": ..., \"provider\": {...} or null, \"rules\": {...}}\n"
    "                 -> {\"sig\", \"reason\", \"describe\", \"file\"}: the record or the reason\n"
    "                 it is refused, its one-line description and the signal file it makes\n"
    "  --fmt-detect   {\"text\": ...} -> the numbers of an example message with their roles\n"
    "  --fmt-build    {\"text\": ..., \"roles\": [...]} -> {\"pattern\": ...} of a custom format\n"
    "  --help         this text\n"
    "Example:\n"
    "  echo '{\"text\": \"GOLD BUY 4272\\nSL 4262\\nTP 4290\", \"provider\": null}' | qv-parse\n";

qv::Json error_line(const std::string& what) { return qv::Json{{"error", what}}; }

qv::Json answer(const std::string& line) {
  qv::Json in = qv::Json::parse(line, nullptr, false);
  if (in.is_discarded()) return error_line("not a JSON document");
  if (!in.is_object()) return error_line("not a JSON object");
  auto text = in.find("text");
  if (text == in.end() || !text->is_string()) return error_line("\"text\" must be a string");

  qv::Provider provider = qv::kDefaultProvider;
  if (auto p = in.find("provider"); p != in.end() && !p->is_null()) {
    if (!p->is_object()) return error_line("\"provider\" must be an object or null");
    provider = qv::provider_from_json(*p);
  }
  std::optional<qv::CustomRules> rules;
  if (auto r = in.find("rules"); r != in.end() && !r->is_null()) {
    if (!r->is_object()) return error_line("\"rules\" must be an object");
    rules = qv::custom_rules_from_json(*r);
  }

  const qv::ParseResult result =
      qv::parse_signal(text->get_ref<const std::string&>(), provider, rules ? &*rules : nullptr);
  qv::Json out = qv::Json::object();
  out["sig"] = result.sig ? qv::to_json(*result.sig) : qv::Json(nullptr);
  out["reason"] = result.sig ? qv::Json(nullptr) : qv::Json(result.reason());
  out["describe"] = result.sig ? qv::Json(qv::describe(*result.sig)) : qv::Json(nullptr);
  out["file"] =
      result.sig
          ? qv::Json(qv::signal_file_text(1, "P", -1001234567890, 7, 1700000000, *result.sig))
          : qv::Json(nullptr);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc > 1 && qv::tools::is_format_mode(argv[1])) {
    return qv::tools::run_format_mode(argv[1], std::cin, std::cout);
  }
  if (argc > 1) {
    // --help, or an option it does not know: the usage, rather than waiting for input.
    const bool help = std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h";
    if (!help) std::cerr << "qv-parse: unknown option '" << argv[1] << "'\n";
    (help ? std::cout : std::cerr) << kUsage;
    return help ? 0 : 2;
  }
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    qv::Json out;
    try {
      out = answer(line);
    } catch (const std::exception& e) {
      out = error_line(e.what());
    }
    // Invalid UTF-8 in a text or reason is replaced rather than ending the run.
    std::cout << out.dump(-1, ' ', false, qv::Json::error_handler_t::replace) << '\n';
    std::cout.flush();
  }
  return 0;
}
