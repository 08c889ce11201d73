// Regex: one compiled PCRE2 pattern (JIT-compiled where the machine allows), with Perl
// semantics: leftmost match, first successful alternative wins, look-around, lazy
// quantifiers. No flags: case-sensitive, "^" and "$" at the ends of the subject only, and
// \b \s \d in their ASCII meaning.
//
// A Regex is immutable after construction and safe to share between threads. Searches reuse
// per-thread match data, so a search does not allocate. Every search runs under match and
// depth limits; a search that hits a limit counts as "no match", so no pattern (a user's
// stored one included) can hang the caller.
//
//   Regex re(R"(\bSL\b\s*(\d+))");
//   if (auto m = re.search("BUY GOLD SL 4260")) m->group(1);  // "4260"
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Byte offsets into the subject; begin < 0 for a group that did not take part.
struct Span {
  std::ptrdiff_t begin = -1;
  std::ptrdiff_t end = -1;
  bool matched() const { return begin >= 0; }
};

class Match {
 public:
  // Number of groups, group 0 (the whole match) included.
  size_t size() const { return count_; }
  bool has(size_t group) const { return group < count_ && span(group).matched(); }
  // The group's text; empty when the group did not take part.
  std::string_view group(size_t group = 0) const;
  std::optional<std::string_view> optional_group(size_t group) const;
  size_t begin(size_t group = 0) const { return static_cast<size_t>(span(group).begin); }
  size_t end(size_t group = 0) const { return static_cast<size_t>(span(group).end); }
  const Span& span(size_t group) const;

 private:
  friend class Regex;
  static constexpr size_t kInlineGroups = 24;
  std::string_view subject_;
  size_t count_ = 0;
  std::array<Span, kInlineGroups> inline_{};
  std::vector<Span> overflow_;  // only for patterns with more groups than fit inline
};

struct RegexLimits {
  // Calls of the internal match function per search (PCRE2's match limit).
  uint32_t match_limit = 2'000'000;
  // Backtracking depth (PCRE2's depth limit; the interpreter only).
  uint32_t depth_limit = 20'000;
};

enum class SearchStatus { kMatched, kNoMatch, kLimitHit };

class Regex {
 public:
  // Compiles a built-in pattern. Throws std::invalid_argument (with PCRE2's message and the
  // offset) when the pattern does not compile: a programming error.
  explicit Regex(std::string_view pattern, RegexLimits limits = {});
  // Compiles a pattern that comes from a file: nullopt (and the message in *error) when it
  // does not compile.
  static std::optional<Regex> try_compile(std::string_view pattern, RegexLimits limits = {},
                                          std::string* error = nullptr);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // First match starting at or after byte `start`.
  std::optional<Match> search(std::string_view subject, size_t start = 0) const;
  // Match that begins exactly at byte `pos`.
  std::optional<Match> match_at(std::string_view subject, size_t pos) const;
  // Match that covers the whole subject.
  std::optional<Match> full_match(std::string_view subject) const;
  bool found_in(std::string_view subject) const { return search(subject).has_value(); }

  // Every non-overlapping match, left to right; `f` receives each Match.
  template <class F>
  void for_each_match(std::string_view subject, F&& f) const {
    size_t pos = 0;
    while (pos <= subject.size()) {
      auto m = search(subject, pos);
      if (!m) break;
      f(*m);
      pos = m->end() > m->begin() ? m->end() : m->end() + 1;
    }
  }

  // Like search, but tells a hit limit apart from a plain miss.
  SearchStatus search_status(std::string_view subject, size_t start, uint32_t options,
                             Match* out) const;

  const std::string& pattern() const { return pattern_; }
  // Number of capture groups (group 0 not counted).
  uint32_t capture_count() const { return capture_count_; }

 private:
  struct Compiled;
  Regex(std::string pattern, std::unique_ptr<Compiled> compiled);
  std::string pattern_;
  std::unique_ptr<Compiled> compiled_;
  uint32_t capture_count_ = 0;
};

// A built-in pattern compiled on its first use rather than before main, so that a pattern
// that fails to compile throws (std::invalid_argument naming the pattern) where it is used,
// with context, instead of ending the program during start-up. Constant-initialised, so a
// LazyRegex in one file may be used while another file's globals are built; thread-safe.
//
//   constinit const LazyRegex kReSl("RE_SL", [] { return concat({kSlLabel, kNum}); });
class LazyRegex {
 public:
  using Builder = std::string (*)();
  constexpr LazyRegex(const char* name, Builder build) : name_(name), build_(build) {}
  LazyRegex(const LazyRegex&) = delete;
  LazyRegex& operator=(const LazyRegex&) = delete;

  // The compiled pattern (compiled by the first call).
  const Regex& get() const;
  operator const Regex&() const { return get(); }

  std::optional<Match> search(std::string_view subject, size_t start = 0) const {
    return get().search(subject, start);
  }
  std::optional<Match> match_at(std::string_view subject, size_t pos) const {
    return get().match_at(subject, pos);
  }
  std::optional<Match> full_match(std::string_view subject) const {
    return get().full_match(subject);
  }
  bool found_in(std::string_view subject) const { return get().found_in(subject); }
  template <class F>
  void for_each_match(std::string_view subject, F&& f) const {
    get().for_each_match(subject, std::forward<F>(f));
  }
  SearchStatus search_status(std::string_view subject, size_t start, uint32_t options,
                             Match* out) const {
    return get().search_status(subject, start, options, out);
  }
  const std::string& pattern() const { return get().pattern(); }
  uint32_t capture_count() const { return get().capture_count(); }

 private:
  const char* name_;
  Builder build_;
  mutable std::once_flag once_;
  mutable std::optional<Regex> regex_;
  mutable std::atomic<const Regex*> ready_{nullptr};
  mutable std::optional<std::string> error_;  // set once the builder failed
};

// The pattern text that matches `text` literally.
std::string regex_escape(std::string_view text);

}  // namespace qv
