#include "app/provider.h"

#include <charconv>
#include <cstdlib>

namespace qv {
namespace {

std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

double real_of(const Json& v, double fallback) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_null()) return 0.0;
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return 0.0;
    size_t last = s.find_last_not_of(" \t\r\n");
    double out = 0.0;
    auto [ptr, ec] = std::from_chars(s.data() + first, s.data() + last + 1, out);
    if (ec == std::errc() && ptr == s.data() + last + 1) return out;
  }
  return fallback;
}

std::int64_t integer_of(const Json& v, std::int64_t fallback) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    std::int64_t out = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec == std::errc() && ptr == s.data() + s.size()) return out;
  }
  return fallback;
}

bool truth_of(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  return false;
}

}  // namespace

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
  Provider p = DEFAULT_PROVIDER;
  if (!j.is_object()) return p;
  auto text = [&](const char* key, std::string& field) {
    if (auto it = j.find(key); it != j.end()) field = text_of(*it);
  };
  auto real = [&](const char* key, double& field) {
    if (auto it = j.find(key); it != j.end()) field = real_of(*it, field);
  };
  auto truth = [&](const char* key, bool& field) {
    if (auto it = j.find(key); it != j.end()) field = truth_of(*it);
  };
  text("id", p.id);
  text("name", p.name);
  text("chat_ref", p.chat_ref);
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
