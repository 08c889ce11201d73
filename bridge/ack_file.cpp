#include "bridge/ack_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/text.h"

namespace qv {
namespace {

// White space as it counts for a Latin-1 character: the ASCII blanks and separators, NEL and
// the no-break space.
bool is_latin1_space(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0;
}

// Acknowledgement files are Latin-1, so white space is trimmed byte by byte as Latin-1 counts
// it rather than as UTF-8 text (app/text.h).
std::string_view trimmed_latin1(std::string_view s) {
  while (!s.empty() && is_latin1_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_latin1_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// Upper case of Latin-1 text as Unicode defines it, including the three letters whose
// capital lies outside Latin-1 or is two letters.
std::string latin1_upper_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 0x20);
    } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
      append_utf8(out, c - 0x20);
    } else if (c == 0xDF) {
      out += "SS";
    } else if (c == 0xFF) {
      append_utf8(out, 0x178);
    } else if (c == 0xB5) {
      append_utf8(out, 0x39C);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

[[noreturn]] void throw_read_error(const std::filesystem::path& path, int err) {
  throw std::filesystem::filesystem_error(
      "cannot read acknowledgement file", path,
      std::error_code(err ? err : EIO, std::generic_category()));
}

}  // namespace

std::optional<AckFields> parse_ack(std::string_view bytes) {
  AckFields fields;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = trimmed_latin1(bytes.substr(pos, end - pos));
    pos = end + 1;
    if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n') ++pos;

    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    fields.insert_or_assign(latin1_upper_utf8(trimmed_latin1(line.substr(0, eq))),
                            latin1_to_utf8(trimmed_latin1(line.substr(eq + 1))));
  }
  auto uid = fields.find("UID");
  if (uid == fields.end() || uid->second.empty()) return std::nullopt;
  return fields;
}

std::optional<AckFields> read_ack(const std::filesystem::path& path) {
  // A folder opens like a file on some systems and then reads as empty; it is not one.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw_read_error(path, EISDIR);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw_read_error(path, errno);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw_read_error(path, errno);
  return parse_ack(bytes);
}

}  // namespace qv
