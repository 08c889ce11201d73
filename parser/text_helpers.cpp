#include "parser/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace qv {

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out += p;
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

double to_real(std::string_view digits) {
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: overflow when a digit other than 0 stands before the point.
    for (char c : digits) {
      if (c == '.') break;
      if (c != '0') return std::numeric_limits<double>::infinity();
    }
    return 0.0;
  }
  if (ec != std::errc()) return 0.0;
  return value;
}

namespace {

// Length of the white-space character (ASCII or UTF-8 encoded) that starts at s[i], else 0.
size_t space_at(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (is_space(s[i]) || (c >= 0x1c && c <= 0x1f)) return 1;
  if (c < 0x80) return 0;
  // NEL, no-break space, ogham space, the U+2000 spaces, line and paragraph separators,
  // narrow and medium spaces, ideographic space.
  static constexpr std::string_view kSpaces[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
                                                 "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                 "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000"};
  for (std::string_view sp : kSpaces) {
    if (s.substr(i, sp.size()) == sp) return sp.size();
  }
  return 0;
}

// Length of the white-space character that ends at s[e - 1], else 0.
size_t space_before(std::string_view s, size_t e) {
  for (size_t len = 1; len <= 3 && len <= e; ++len) {
    if (space_at(s, e - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trimmed(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e) {
    const size_t n = space_at(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const size_t n = space_before(s.substr(0, e), e);
    if (n == 0 || e - n < b) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

bool is_blank(std::string_view s) { return trimmed(s).empty(); }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string upper_trimmed(std::string_view s) { return ascii_upper(trimmed(s)); }

namespace {

struct Run {
  size_t begin, end;         // the whole run of white space
  size_t first_nl, last_nl;  // npos when the run holds no line break
};

bool needs_squeeze(const Run& r) {
  if (r.first_nl == std::string_view::npos) return r.end - r.begin > SQUEEZE_KEEP;
  return r.first_nl - r.begin > SQUEEZE_KEEP || r.last_nl + 1 - r.first_nl > SQUEEZE_KEEP ||
         r.end - (r.last_nl + 1) > SQUEEZE_KEEP;
}

template <class F>
void for_each_run(std::string_view t, F&& f) {
  size_t i = 0;
  while (i < t.size()) {
    if (!is_space(t[i])) {
      ++i;
      continue;
    }
    Run r{i, i, std::string_view::npos, std::string_view::npos};
    while (i < t.size() && is_space(t[i])) {
      if (t[i] == '\n') {
        if (r.first_nl == std::string_view::npos) r.first_nl = i;
        r.last_nl = i;
      }
      ++i;
    }
    r.end = i;
    f(r);
  }
}

}  // namespace

std::string_view squeeze_space(std::string_view t, std::string& buf) {
  bool any = false;
  for_each_run(t, [&](const Run& r) { any = any || needs_squeeze(r); });
  if (!any) return t;

  buf.clear();
  buf.reserve(t.size());
  size_t copied = 0;
  for_each_run(t, [&](const Run& r) {
    if (!needs_squeeze(r)) return;
    buf.append(t.substr(copied, r.begin - copied));
    if (r.first_nl == std::string_view::npos) {
      buf.append(t.substr(r.end - SQUEEZE_KEEP, SQUEEZE_KEEP));
    } else {
      const size_t head = std::min(r.first_nl - r.begin, SQUEEZE_KEEP);
      buf.append(t.substr(r.first_nl - head, head));
      if (r.last_nl + 1 - r.first_nl > SQUEEZE_KEEP) {
        buf += '\n';
      } else {
        buf.append(t.substr(r.first_nl, r.last_nl + 1 - r.first_nl));
      }
      const size_t tail = std::min(r.end - (r.last_nl + 1), SQUEEZE_KEEP);
      buf.append(t.substr(r.end - tail, tail));
    }
    copied = r.end;
  });
  buf.append(t.substr(copied));
  return buf;
}

}  // namespace qv
