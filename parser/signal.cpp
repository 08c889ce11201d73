#include "parser/signal.h"

namespace qv {

Json to_json(const Signal& sig) {
  Json j = Json::object();
  if (sig.action) j["action"] = *sig.action;
  j["symbol"] = sig.symbol;
  j["dir"] = sig.dir;
  j["entry_lo"] = sig.entry_lo;
  j["entry_hi"] = sig.entry_hi;
  j["sl"] = sig.sl;
  j["tps"] = Json::array({sig.tps[0], sig.tps[1], sig.tps[2], sig.tps[3]});
  j["lots"] = sig.lots;
  if (sig.price) j["price"] = *sig.price;
  if (sig.level) j["level"] = *sig.level;
  if (sig.pct) j["pct"] = *sig.pct;
  if (sig.be) j["be"] = *sig.be;
  if (sig.format) j["format"] = *sig.format;
  return j;
}

}  // namespace qv
