/*
 * Converts the custom-rules JSON document to CustomRules and back. Loading merges the document
 * over empty defaults, cleans the trigger and ignore lists and the formats in place, and compiles
 * each format's pattern. The cleaned document is kept so that saving writes the known fields over
 * it and preserves every other key. The remaining functions test trigger and ignore phrases
 * against upper-case message text by substring.
 */
#include "parser/custom_rules.h"

#include "app/json_values.h"
#include "parser/custom_rules_internal.h"
#include "parser/normalize.h"
#include "parser/text_helpers.h"

namespace qv {

using namespace internal;
namespace {

// The phrases of list `key` as text, blank ones dropped; the kept text is not trimmed.
std::vector<std::string> phrases(Json& document, const char* key) {
  std::vector<std::string> out;
  Json cleaned = Json::array();
  if (auto it = document.find(key); it != document.end() && it->is_array()) {
    for (const Json& element : *it) {
      std::string text = text_of(element);
      if (is_blank(text)) continue;
      cleaned.push_back(text);
      out.push_back(std::move(text));
    }
  }
  // The key is rewritten with only the kept texts, so a missing or non-array list is stored back
  // as an empty array.
  document[key] = std::move(cleaned);
  return out;
}

std::string member_text(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : text_of(*it);
}

bool has_pattern(const Json& record) {
  if (!record.is_object()) return false;
  auto it = record.find("pattern");
  return it != record.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// The roles as stored: a role as its text, a stored text that is no role as it was read.
Json role_texts(const CustomFormat& f) {
  // A role that does not parse keeps its stored text at the same index, so saving does not lose
  // it: a stored "STOP" is written back as "STOP".
  const auto stored = f.record.find("roles");
  const bool has_stored = stored != f.record.end() && stored->is_array();
  Json texts = Json::array();
  for (size_t i = 0; i < f.roles.size(); ++i) {
    if (f.roles[i]) {
      texts.push_back(*f.roles[i]);
    } else {
      texts.push_back(has_stored && i < stored->size() ? text_of((*stored)[i]) : std::string());
    }
  }
  return texts;
}

Json format_json(const CustomFormat& f) {
  // Starts from the stored record so members not handled here, such as sample and created, survive
  // a save.
  Json record = f.record.is_object() ? f.record : Json::object();
  record["name"] = f.name;
  record["provider"] = f.provider;
  record["symbol"] = f.symbol;
  record["roles"] = role_texts(f);
  record["pattern"] = f.pattern;
  return record;
}

bool phrase_in(std::string_view phrase, std::string_view text_upper) {
  // The phrase is trimmed and upper-cased but the text is left as given, so callers must pass
  // upper-case text; a phrase that is blank after trimming never matches.
  const std::string wanted = upper_trimmed(phrase);
  return !wanted.empty() && text_upper.find(wanted) != std::string_view::npos;
}

}  // namespace

void to_json(Json& j, NumberRole role) { j = std::string(to_text(role)); }

bool phrase_can_match(std::string_view phrase) {
  const std::string wanted = upper_trimmed(phrase);
  // True only when the trimmed, upper-cased phrase still occurs in normalize(phrase); a phrase
  // that normalisation changes gives false.
  return !wanted.empty() && normalize(phrase).find(wanted) != std::string::npos;
}

Json custom_rules_defaults() {
  return {{"trigger", Json::array()}, {"ignore", Json::array()}, {"formats", Json::array()}};
}

CustomFormat custom_format_from_json(const Json& record) {
  CustomFormat f;
  // A record that is not an object gives an empty format with no regex.
  if (!record.is_object()) return f;
  f.record = record;
  f.name = member_text(record, "name");
  f.provider = member_text(record, "provider");
  f.symbol = member_text(record, "symbol");
  if (auto it = record.find("roles"); it != record.end() && it->is_array()) {
    // Each role is read from its text; an unknown text stays in roles as nullopt, so the capture
    // groups keep their places.
    for (const Json& role : *it) f.roles.push_back(number_role_from_text(text_of(role)));
  }
  f.pattern = member_text(record, "pattern");
  // Compiled with the limits for user patterns; on failure regex stays null, which fmt_apply turns
  // into nullopt. The regex is shared, so copies of a format use one compiled pattern.
  if (auto re = Regex::try_compile(f.pattern, kUserPatternLimits)) {
    f.regex = std::make_shared<const Regex>(std::move(*re));
  }
  return f;
}

CustomRules custom_rules_from_json(Json document) {
  CustomRules rules;
  Json d = custom_rules_defaults();
  if (document.is_object()) {
    // Keys of the document replace the defaults; a document that is not an object leaves only the
    // three empty lists.
    for (auto& [key, value] : document.items()) d[key] = std::move(value);
  }
  rules.trigger = phrases(d, "trigger");
  rules.ignore = phrases(d, "ignore");
  Json formats = Json::array();
  if (auto it = d.find("formats"); it != d.end() && it->is_array()) {
    for (const Json& record : *it) {
      // Records without a non-empty string pattern are dropped from both the rules and the stored
      // document.
      if (!has_pattern(record)) continue;
      formats.push_back(record);
      rules.formats.push_back(custom_format_from_json(record));
    }
  }
  d["formats"] = std::move(formats);
  rules.document = std::move(d);
  return rules;
}

Json custom_rules_to_json(const CustomRules& rules) {
  Json d = rules.document.is_object() ? rules.document : Json::object();
  d["trigger"] = rules.trigger;
  d["ignore"] = rules.ignore;
  Json formats = Json::array();
  for (const CustomFormat& f : rules.formats) formats.push_back(format_json(f));
  d["formats"] = std::move(formats);
  return d;
}

std::optional<std::string> internal::custom_ignore_hit(const CustomRules* rules,
                                                       std::string_view text_upper) {
  if (!rules) return std::nullopt;
  // Returns the first listed phrase that is found, as stored and untrimmed.
  for (const std::string& phrase : rules->ignore) {
    if (phrase_in(phrase, text_upper)) return phrase;
  }
  return std::nullopt;
}

std::vector<std::string_view> internal::custom_trigger_hits(const CustomRules* rules,
                                                            std::string_view text_upper) {
  std::vector<std::string_view> hits;
  if (!rules) return hits;
  for (const std::string& phrase : rules->trigger) {
    // The views point into rules->trigger, so they stay valid only while those strings do.
    if (phrase_in(phrase, text_upper)) hits.push_back(phrase);
  }
  return hits;
}

}  // namespace qv
