#include "launcher/target_path.h"

#include <algorithm>
#include <cctype>
#include <type_traits>

#include "launcher/archive_format.h"

namespace qv::onefile {
namespace {

std::string upper_ascii(const NativeString& name) {
  std::string out;
  for (NativeChar c : name) {
    // Through the unsigned type of the same width: a byte above 0x7F in a signed char would
    // otherwise become a huge code rather than itself.
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<NativeChar>>(c));
    out.push_back(u < 0x80 ? static_cast<char>(std::toupper(static_cast<int>(u))) : '?');
  }
  return out;
}

bool all_digits(const NativeString& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](NativeChar c) { return c >= '0' && c <= '9'; });
}

bool ends_with_exe(const NativeString& text) {
  if (text.size() < 4) return false;
  return upper_ascii(text.substr(text.size() - 4)) == ".EXE";
}

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string six_digits(std::uint32_t micros) {
  std::string digits = std::to_string(micros % 1000000);
  return std::string(6 - digits.size(), '0') + digits;
}

// The value of one placeholder, or nullopt when it is unknown or its value is unusable.
std::optional<NativeString> value_of(const std::string& name, ExpandSource& src) {
  if (name == "TEMP") return src.temp;
  if (name == "PROGRAM") return src.program;
  if (name == "PROGRAM_BASE") {
    return ends_with_exe(src.program) ? src.program.substr(0, src.program.size() - 4) : src.program;
  }
  if (name == "PROGRAM_DIR") {
    const auto cut = src.program.rfind(src.separator);
    return cut == NativeString::npos ? NativeString() : src.program.substr(0, cut);
  }
  if (name == "PID") {
    if (auto parent = src.get_env(kParentVar)) {
      if (!all_digits(*parent)) return std::nullopt;
      return parent;
    }
    return native(std::to_string(src.own_pid));
  }
  if (name == "HOME") return src.home;
  if (name == "CACHE_DIR") return src.cache_dir;
  if (name == "COMPANY" || name == "PRODUCT") return native(kProductName);
  if (name == "VERSION" || name == "FILE_VERSION" || name == "PRODUCT_VERSION")
    return native(kProductVersion);
  if (name == "RANDOM") {
    if (auto stored = src.get_env(kRandomVar)) return stored;
    NativeString token = native(random_token(src.seed()));
    src.set_env(kRandomVar, token);
    return token;
  }
  if (name == "TIME_US") {
    if (auto stored = src.get_env(kTimeUsVar)) return stored;
    NativeString micros = native(six_digits(src.now().micros));
    src.set_env(kTimeUsVar, micros);
    return micros;
  }
  if (name == "TIME") {
    if (auto stored = src.get_env(kStartVar)) return stored;
    NativeString start = native(std::to_string(src.now().filetime));
    src.set_env(kStartVar, start);
    return start;
  }
  return std::nullopt;
}

}  // namespace

std::string random_token(std::uint64_t seed) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::uint64_t state = seed;
  std::uint64_t bits = splitmix64(state);
  std::string token;
  for (int i = 0; i < 11; ++i) {
    if (i == 10) bits = splitmix64(state);  // 10 x 6 bits used up the first draw
    token.push_back(kAlphabet[bits & 63]);
    bits >>= 6;
  }
  return token;
}

std::optional<NativeString> expand_target_template(const NativeString& tmpl, ExpandSource& src) {
  NativeString out;
  for (std::size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] != '{') {
      out.push_back(tmpl[i++]);
      continue;
    }
    const std::size_t close = tmpl.find('}', i + 1);
    if (close == NativeString::npos) return std::nullopt;
    auto value = value_of(upper_ascii(tmpl.substr(i + 1, close - i - 1)), src);
    if (!value) return std::nullopt;
    out += *value;
    i = close + 1;
  }
  if (utf16_length(out) > kMaxPathUnits) return std::nullopt;
  return out;
}

}  // namespace qv::onefile
