/*
 * Builds the 22-line signal file text and writes it to disk. LineBuilder holds a cursor into
 * kSignalFileFields: each call must match the kind of the next field, and take() refuses a text
 * with fewer lines than the table. signal_file_text makes one builder call per field in table
 * order, passing text values through bridge_text. write_signal builds the text before touching the
 * disk, then creates the folder and hands the text to write_file_atomically with a ".tmp" sibling
 * of the final path.
 */
#include "bridge/signal_file.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "app/constants.h"
#include "parser/normalize.h"
#include "parser/number_format.h"

namespace qv {
namespace {

// Writes the lines in the order of kSignalFileFields, each value in its field's kind.
class LineBuilder {
 public:
  void version() { line(SignalValueKind::kVersion, fmt::format("{}", kSignalFileVersion)); }
  void integer(std::int64_t value) { line(SignalValueKind::kInteger, fmt::format("{}", value)); }
  void text(std::string_view value) { line(SignalValueKind::kText, bridge_text(value)); }
  void real(double value) {
    // next_field() still names the field about to be written, so the message reads, for example,
    // "signal value SL is not a finite number".
    if (!std::isfinite(value)) {
      throw std::invalid_argument(
          fmt::format("signal value {} is not a finite number", next_field().key));
    }
    line(SignalValueKind::kReal, real_text(value));
  }
  std::string take() {
    // next_ equals kSignalFileLines only after every field was written. Moving out_ empties the
    // builder, so each builder yields one text.
    if (next_ != kSignalFileLines) throw std::logic_error("signal file has missing lines");
    return std::move(out_);
  }

 private:
  const SignalFileField& next_field() const {
    // A call past the 22nd field throws here instead of indexing outside the table.
    if (next_ >= kSignalFileLines) throw std::logic_error("signal file has too many lines");
    return kSignalFileFields[next_];
  }
  void line(SignalValueKind kind, std::string_view value) {
    const SignalFileField& field = next_field();
    // A kind mismatch means the caller's order has drifted from the table, such as an integer
    // arriving where ACTION expects text.
    if (field.kind != kind) throw std::logic_error("signal file value of the wrong kind");
    out_ += field.key;
    out_ += '=';
    out_ += value;
    out_ += "\r\n";
    ++next_;
  }

  std::string out_;
  size_t next_ = 0;
};

}  // namespace

std::string bridge_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Keeps space (0x20) through '~' (0x7E). Control bytes, DEL, and each byte of a multi-byte
    // UTF-8 sequence are dropped separately, so "XAU\xC3\xA9USD" becomes "XAUUSD".
    if (byte >= 0x20 && byte < 0x7F) out += c;
  }
  return out;
}

std::string signal_provider_text(std::string_view provider_name, std::int64_t chat_id) {
  std::string name = bridge_text(plain_name(provider_name, kSignalProviderMax));
  if (!name.empty()) return name;
  const std::string id = fmt::format("{}", chat_id);
  // The suffix includes a minus sign: -1001234567890 gives "Provider 567890", while -12345 is
  // exactly six characters and stays whole.
  return "Provider " + (id.size() > 6 ? id.substr(id.size() - 6) : id);
}

std::string signal_file_text(std::int64_t uid, std::string_view provider_name, std::int64_t chat_id,
                             std::int64_t msg_id, std::int64_t ts, const Signal& sig) {
  if (uid < 1) throw std::invalid_argument(fmt::format("signal number {} is not positive", uid));
  LineBuilder b;
  b.version();
  b.integer(uid);
  b.text(signal_provider_text(provider_name, chat_id));
  // PKEY and CHAT both carry chat_id, and the contract check reports them when they differ.
  b.integer(chat_id);  // PKEY
  b.integer(chat_id);  // CHAT
  b.integer(msg_id);
  b.integer(ts);
  b.text(sig.action_text());
  b.text(sig.symbol);
  b.text(sig.dir_text());
  b.real(sig.entry_lo);
  b.real(sig.entry_hi);
  b.real(sig.sl);
  // The targets fill TP1 to TP4. Any other count shifts later values onto fields of another kind,
  // so a later call throws.
  for (double tp : sig.tps) b.real(tp);
  b.real(sig.lots);
  // Absent optional values are written as zeros, which is what the contract expects for fields an
  // action does not use.
  b.real(sig.price.value_or(0.0));   // MPRICE
  b.real(sig.pct.value_or(0.0));     // MPCT
  b.integer(sig.be.value_or(0));     // MBE
  b.integer(sig.level.value_or(0));  // MLEVEL
  return b.take();
}

std::filesystem::path signal_file_path(const std::filesystem::path& out_dir, std::int64_t uid) {
  return out_dir / fmt::format("{}{}.txt", kFilePrefix, uid);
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
  // The temporary file shares the final file's folder and stem, such as "qvsig_42.tmp" for
  // "qvsig_42.txt".
  temp.replace_extension(".tmp");
  write_file_atomically(path, text, temp, options);
  return path;
}

}  // namespace qv
