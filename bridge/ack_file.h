// Reading the acknowledgement files the expert advisor writes back: key=value lines in any
// encoding and with any line ending, read byte for byte as Latin-1 so that no file is ever
// rejected for its bytes. Stateless and thread-safe.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Upper-case key to value. Keys and values are the Latin-1 characters of the file's bytes,
// re-encoded as UTF-8 (a byte 0xE9 becomes "é"), so they are valid UTF-8 whatever the file held.
using AckFields = std::map<std::string, std::string, std::less<>>;

// The fields of an acknowledgement text: each line (ended by CR LF, LF or CR) is trimmed and
// split at its first "="; keys are trimmed and upper-cased, values trimmed, lines without "="
// ignored, and a later line wins over an earlier one with the same key. Nothing when there is
// no UID or it is empty.
std::optional<AckFields> parse_ack(std::string_view bytes);

// parse_ack of the file's content. Throws std::filesystem::filesystem_error when the file
// cannot be opened or read; the caller decides whether to retry.
std::optional<AckFields> read_ack(const std::filesystem::path& path);

}  // namespace qv
