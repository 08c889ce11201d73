#include "bridge/signal_file.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "app/constants.h"
#include "parser/normalize.h"
#include "parser/number_format.h"

namespace qv {
namespace {

class LineBuilder {
 public:
  void text(std::string_view key, std::string_view value) {
    out_ += key;
    out_ += '=';
    out_ += bridge_text(value);
    out_ += "\r\n";
  }
  void integer(std::string_view key, std::int64_t value) { text(key, fmt::format("{}", value)); }
  void real(std::string_view key, double value) {
    if (!std::isfinite(value)) {
      throw std::invalid_argument(fmt::format("signal value {} is not a finite number", key));
    }
    text(key, real_text(value));
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

std::string bridge_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) out += c;
  }
  return out;
}

std::string signal_provider_text(std::string_view provider_name, std::int64_t chat_id) {
  std::string name = bridge_text(plain_name(provider_name));
  if (!name.empty()) return name;
  const std::string id = fmt::format("{}", chat_id);
  return "Provider " + (id.size() > 6 ? id.substr(id.size() - 6) : id);
}

std::string signal_file_text(std::int64_t uid, std::string_view provider_name, std::int64_t chat_id,
                             std::int64_t msg_id, std::int64_t ts, const Signal& sig) {
  if (uid < 1) throw std::invalid_argument(fmt::format("signal number {} is not positive", uid));
  LineBuilder b;
  b.integer("VER", SIGNAL_FILE_VERSION);
  b.integer("UID", uid);
  b.text("PROVIDER", signal_provider_text(provider_name, chat_id));
  b.integer("PKEY", chat_id);
  b.integer("CHAT", chat_id);
  b.integer("MSG", msg_id);
  b.integer("TIME", ts);
  b.text("ACTION", sig.action_text());
  b.text("SYMBOL", sig.symbol);
  b.text("DIR", sig.dir);
  b.real("ENTRY_LO", sig.entry_lo);
  b.real("ENTRY_HI", sig.entry_hi);
  b.real("SL", sig.sl);
  for (size_t i = 0; i < sig.tps.size(); ++i) b.real(fmt::format("TP{}", i + 1), sig.tps[i]);
  b.real("LOTS", sig.lots);
  b.real("MPRICE", sig.price.value_or(0.0));
  b.real("MPCT", sig.pct.value_or(0.0));
  b.integer("MBE", sig.be.value_or(0));
  b.integer("MLEVEL", sig.level.value_or(0));
  return b.take();
}

std::filesystem::path signal_file_path(const std::filesystem::path& out_dir, std::int64_t uid) {
  return out_dir / fmt::format("{}{}.txt", FILE_PREFIX, uid);
}

std::filesystem::path write_signal(const std::filesystem::path& out_dir, std::int64_t uid,
                                   std::string_view provider_name, std::int64_t chat_id,
                                   std::int64_t msg_id, std::int64_t ts, const Signal& sig,
                                   AtomicWriteOptions options) {
  // Build first: a signal that cannot be written leaves nothing behind, not even the folder.
  const std::string text = signal_file_text(uid, provider_name, chat_id, msg_id, ts, sig);
  std::filesystem::create_directories(out_dir);
  const std::filesystem::path path = signal_file_path(out_dir, uid);
  std::filesystem::path temp = path;
  temp.replace_extension(".tmp");
  write_file_atomically(path, text, temp, options);
  return path;
}

}  // namespace qv
