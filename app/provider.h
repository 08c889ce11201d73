// The provider record: one configured signal source (a chat) with its parser settings.
// Stored in config.json as an object with exactly these members, in this order.
#pragma once

#include <cstdint>
#include <string>

#include "app/json_store.h"

namespace qv {

struct Provider {
  std::string id;
  std::string name;
  std::string chat_ref;
  std::int64_t chat_id = 0;  // 0 = not linked; channels and groups are negative
  std::string chat_title;
  std::string sender_filter;
  std::string default_symbol = "XAUUSD";
  double lots = 0.04;
  double price_offset = 0.0;
  double max_sl_pct = 3.0;  // 0 = no check
  std::string require_words;
  std::string ignore_words;
  bool skip_optional_tp = false;
  bool enabled = true;

  bool operator==(const Provider&) const = default;
};

// The defaults of a provider; also the provider the parser uses when it is given none.
inline const Provider kDefaultProvider{};

Json to_json(const Provider& p);

// kDefaultProvider with every member of `j` laid over it. Values of an unexpected type are
// read leniently: numbers written as text are read as numbers, empty text as 0, any other
// text that is no number leaves the default; booleans follow JSON truthiness. A `j` that is
// not an object gives the defaults.
Provider provider_from_json(const Json& j);

}  // namespace qv
