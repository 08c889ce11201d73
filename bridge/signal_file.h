// The signal file: the 22-line key=value text the expert advisor reads for every copied
// signal, and the writer that puts it into the output folder under its final name in one
// step. The text builder is pure; the writer holds no state and takes no lock (every call has
// its own signal number, so calls never share a file). Both are thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "app/atomic_file.h"
#include "parser/signal.h"

namespace qv {

// The layout of the signal file, for the writer and the contract check alike: one line per
// field, in this order, each "KEY=value".
enum class SignalValueKind {
  kVersion,  // the file format's version, kSignalFileVersion
  kInteger,  // a whole number in decimal
  kText,     // printable ASCII, not empty, no surrounding spaces
  kReal,     // a finite real as the files write reals (parser/number_format.h)
};
struct SignalFileField {
  std::string_view key;
  SignalValueKind kind;
};
inline constexpr SignalFileField kSignalFileFields[] = {
    {"VER", SignalValueKind::kVersion},   {"UID", SignalValueKind::kInteger},
    {"PROVIDER", SignalValueKind::kText}, {"PKEY", SignalValueKind::kInteger},
    {"CHAT", SignalValueKind::kInteger},  {"MSG", SignalValueKind::kInteger},
    {"TIME", SignalValueKind::kInteger},  {"ACTION", SignalValueKind::kText},
    {"SYMBOL", SignalValueKind::kText},   {"DIR", SignalValueKind::kText},
    {"ENTRY_LO", SignalValueKind::kReal}, {"ENTRY_HI", SignalValueKind::kReal},
    {"SL", SignalValueKind::kReal},       {"TP1", SignalValueKind::kReal},
    {"TP2", SignalValueKind::kReal},      {"TP3", SignalValueKind::kReal},
    {"TP4", SignalValueKind::kReal},      {"LOTS", SignalValueKind::kReal},
    {"MPRICE", SignalValueKind::kReal},   {"MPCT", SignalValueKind::kReal},
    {"MBE", SignalValueKind::kInteger},   {"MLEVEL", SignalValueKind::kInteger},
};
inline constexpr size_t kSignalFileLines = std::size(kSignalFileFields);
inline constexpr int kSignalFileVersion = 3;
// The ACTION of a trade; a management command carries its action's text (parser/signal.h).
inline constexpr std::string_view kTradeAction = "TRADE";
// Longest PROVIDER value.
inline constexpr size_t kSignalProviderMax = 24;

// A text value as it may stand in a bridge file: printable ASCII only. Bytes outside ASCII
// are dropped, and so are control characters, which would otherwise end the line early and
// let a symbol or a name forge extra lines of the file.
std::string bridge_text(std::string_view value);

// The PROVIDER value: plain_name(provider_name, kSignalProviderMax), or "Provider "
// followed by the last 6 characters of the decimal chat id when that name comes out empty.
std::string signal_provider_text(std::string_view provider_name, std::int64_t chat_id);

// The whole file text: kSignalFileLines lines, each ended by "\r\n". Throws std::invalid_argument
// for a signal number below 1 or a price, size or percentage that is not a finite number (the
// expert advisor could not read "nan" or "inf" as a number).
std::string signal_file_text(std::int64_t uid, std::string_view provider_name, std::int64_t chat_id,
                             std::int64_t msg_id, std::int64_t ts, const Signal& sig);

// out_dir / ("qvsig_" + uid + ".txt").
std::filesystem::path signal_file_path(const std::filesystem::path& out_dir, std::int64_t uid);

// Creates out_dir (with parents), writes the text to "qvsig_<uid>.tmp", flushes it and
// renames it over "qvsig_<uid>.txt", so a file under the final name is always complete.
// Returns the final path. Errors propagate (std::system_error, filesystem_error,
// std::invalid_argument); a failed write may leave the ".tmp" file behind.
std::filesystem::path write_signal(const std::filesystem::path& out_dir, std::int64_t uid,
                                   std::string_view provider_name, std::int64_t chat_id,
                                   std::int64_t msg_id, std::int64_t ts, const Signal& sig,
                                   AtomicWriteOptions options = {});

}  // namespace qv
