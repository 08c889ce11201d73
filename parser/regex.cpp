#define PCRE2_CODE_UNIT_WIDTH 8
#include "parser/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <stdexcept>

namespace qv {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct JitStackDeleter {
  void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

// Match data and JIT stack are per thread: created on a thread's first search (or grown
// for a pattern with more groups), then reused.
#ifdef _WIN32
// mingw-w64's thread-local storage is released before the destructors of thread_local objects
// run, so a destructor there reads freed memory when a thread ends. On Windows each thread
// keeps its two small blocks until the process ends instead.
pcre2_match_data* thread_match_data(uint32_t pairs) {
  thread_local pcre2_match_data* data = nullptr;
  thread_local uint32_t capacity = 0;
  if (capacity < pairs) {
    pcre2_match_data* bigger = pcre2_match_data_create(std::max<uint32_t>(pairs, 32), nullptr);
    if (bigger == nullptr) throw std::bad_alloc();
    pcre2_match_data_free(data);
    data = bigger;
    capacity = std::max<uint32_t>(pairs, 32);
  }
  return data;
}

pcre2_jit_stack* thread_jit_stack(void*) {
  thread_local pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
  return stack;
}
#else
pcre2_match_data* thread_match_data(uint32_t pairs) {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
  thread_local uint32_t capacity = 0;
  if (capacity < pairs) {
    capacity = std::max<uint32_t>(pairs, 32);
    data.reset(pcre2_match_data_create(capacity, nullptr));
    if (!data) {
      capacity = 0;
      throw std::bad_alloc();
    }
  }
  return data.get();
}

pcre2_jit_stack* thread_jit_stack(void*) {
  thread_local std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack(
      pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr));
  return stack.get();
}
#endif

std::string compile_error_text(int code, size_t offset, std::string_view pattern) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  std::string text = reinterpret_cast<const char*>(buffer);
  text += " at offset " + std::to_string(offset) + " of pattern: ";
  text += pattern;
  return text;
}

}  // namespace

struct Regex::Compiled {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
  bool jit = false;
};

std::string_view Match::group(size_t group) const {
  if (!has(group)) return {};
  const Span& s = span(group);
  return subject_.substr(static_cast<size_t>(s.begin), static_cast<size_t>(s.end - s.begin));
}

std::optional<std::string_view> Match::optional_group(size_t group) const {
  if (!has(group)) return std::nullopt;
  return this->group(group);
}

const Span& Match::span(size_t group) const {
  static const Span unset;
  if (group >= count_) return unset;
  return overflow_.empty() ? inline_[group] : overflow_[group];
}

std::optional<Regex> Regex::try_compile(std::string_view pattern, RegexLimits limits,
                                        std::string* error) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  auto compiled = std::make_unique<Compiled>();
  compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     0, &code, &offset, nullptr));
  if (!compiled->code) {
    if (error) *error = compile_error_text(code, offset, pattern);
    return std::nullopt;
  }
  compiled->jit = pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE) == 0;
  compiled->context.reset(pcre2_match_context_create(nullptr));
  if (!compiled->context) throw std::bad_alloc();
  pcre2_set_match_limit(compiled->context.get(), limits.match_limit);
  pcre2_set_depth_limit(compiled->context.get(), limits.depth_limit);
  pcre2_set_heap_limit(compiled->context.get(), 64 * 1024);  // KiB
  if (compiled->jit) pcre2_jit_stack_assign(compiled->context.get(), thread_jit_stack, nullptr);
  return Regex(std::string(pattern), std::move(compiled));
}

Regex::Regex(std::string_view pattern, RegexLimits limits) {
  std::string error;
  auto compiled = try_compile(pattern, limits, &error);
  if (!compiled) throw std::invalid_argument(error);
  *this = std::move(*compiled);
}

Regex::Regex(std::string pattern, std::unique_ptr<Compiled> compiled)
    : pattern_(std::move(pattern)), compiled_(std::move(compiled)) {
  pcre2_pattern_info(compiled_->code.get(), PCRE2_INFO_CAPTURECOUNT, &capture_count_);
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

SearchStatus Regex::search_status(std::string_view subject, size_t start, uint32_t options,
                                  Match* out) const {
  if (start > subject.size()) return SearchStatus::kNoMatch;
  const uint32_t pairs = capture_count_ + 1;
  pcre2_match_data* data = thread_match_data(pairs);
  // Match-time anchoring is not available to JIT code; PCRE2 then interprets the pattern.
  int rc = pcre2_match(compiled_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                       subject.size(), start, options, data, compiled_->context.get());
  if (rc == PCRE2_ERROR_NOMATCH) return SearchStatus::kNoMatch;
  if (rc < 0) return SearchStatus::kLimitHit;  // match, depth, heap or JIT stack limit
  if (out) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    out->subject_ = subject;
    out->count_ = pairs;
    Span* spans = out->inline_.data();
    if (pairs > Match::kInlineGroups) {
      out->overflow_.assign(pairs, Span{});
      spans = out->overflow_.data();
    }
    for (uint32_t i = 0; i < pairs; ++i) {
      // Groups beyond rc did not take part; PCRE2 leaves PCRE2_UNSET in their slots.
      if (static_cast<int>(i) < rc && ovector[2 * i] != PCRE2_UNSET) {
        spans[i] = Span{static_cast<std::ptrdiff_t>(ovector[2 * i]),
                        static_cast<std::ptrdiff_t>(ovector[2 * i + 1])};
      } else {
        spans[i] = Span{};
      }
    }
  }
  return SearchStatus::kMatched;
}

std::optional<Match> Regex::search(std::string_view subject, size_t start) const {
  Match m;
  if (search_status(subject, start, 0, &m) != SearchStatus::kMatched) return std::nullopt;
  return m;
}

std::optional<Match> Regex::match_at(std::string_view subject, size_t pos) const {
  Match m;
  if (search_status(subject, pos, PCRE2_ANCHORED, &m) != SearchStatus::kMatched)
    return std::nullopt;
  return m;
}

std::optional<Match> Regex::full_match(std::string_view subject) const {
  Match m;
  if (search_status(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, &m) != SearchStatus::kMatched) {
    return std::nullopt;
  }
  return m;
}

std::string regex_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                       u == '_' || u >= 0x80;
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

const Regex& LazyRegex::get() const {
  if (const Regex* ready = ready_.load(std::memory_order_acquire)) return *ready;
  // The builder's failure is kept and thrown again on every use; no exception leaves
  // call_once, as a once_flag left by an exception is retried only where call_once is built
  // on something that can be undone (mingw-w64's pthread_once stays taken, and the next use
  // would wait forever).
  std::call_once(once_, [this] {
    try {
      regex_.emplace(build_());
      ready_.store(&*regex_, std::memory_order_release);
    } catch (const std::exception& e) {
      error_ = std::string(name_) + ": " + e.what();
    }
  });
  if (!regex_) throw std::invalid_argument(*error_);
  return *regex_;
}

}  // namespace qv
