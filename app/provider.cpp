/*
 * Converts a Provider to and from JSON. to_json writes every field under its own key in
 * declaration order. provider_from_json starts from kDefaultProvider and overwrites only the keys
 * present, using the lenient readers so that a badly typed value is converted or ignored instead
 * of failing.
 */
#include "app/provider.h"

#include "app/json_values.h"

namespace qv {

Json to_json(const Provider& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["chat_ref"] = p.chat_ref;
  j["chat_id"] = p.chat_id;
  j["chat_title"] = p.chat_title;
  j["sender_filter"] = p.sender_filter;
  j["default_symbol"] = p.default_symbol;
  j["lots"] = p.lots;
  j["price_offset"] = p.price_offset;
  j["max_sl_pct"] = p.max_sl_pct;
  j["require_words"] = p.require_words;
  j["ignore_words"] = p.ignore_words;
  j["skip_optional_tp"] = p.skip_optional_tp;
  j["enabled"] = p.enabled;
  return j;
}

Provider provider_from_json(const Json& j) {
  Provider p = kDefaultProvider;
  if (!j.is_object()) return p;
  auto text = [&](const char* key, std::string& field) {
    if (auto it = j.find(key); it != j.end()) field = text_of(*it);
  };
  auto real = [&](const char* key, double& field) {
    // The field's current default is the fallback, e.g. "lots": "abc" keeps 0.04 while "lots":
    // "0.1" gives 0.1.
    if (auto it = j.find(key); it != j.end()) field = real_of(*it, field);
  };
  auto truth = [&](const char* key, bool& field) {
    if (auto it = j.find(key); it != j.end()) field = truth_of(*it);
  };
  text("id", p.id);
  text("name", p.name);
  text("chat_ref", p.chat_ref);
  // chat_id is read as a whole number with the same fallback rule, so the text "-100" becomes
  // -100.
  if (auto it = j.find("chat_id"); it != j.end()) p.chat_id = integer_of(*it, p.chat_id);
  text("chat_title", p.chat_title);
  text("sender_filter", p.sender_filter);
  text("default_symbol", p.default_symbol);
  real("lots", p.lots);
  real("price_offset", p.price_offset);
  real("max_sl_pct", p.max_sl_pct);
  text("require_words", p.require_words);
  text("ignore_words", p.ignore_words);
  truth("skip_optional_tp", p.skip_optional_tp);
  truth("enabled", p.enabled);
  return p;
}

}  // namespace qv
