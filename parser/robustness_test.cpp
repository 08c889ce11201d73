// The parser must answer every input, whatever it is: a record or a reason, never both,
// never an exception. Also pins the two search shortcuts that keep it linear to the plain
// pattern searches they stand for.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "parser/management.h"
#include "parser/normalize.h"
#include "parser/patterns.h"
#include "parser/symbols.h"
#include "parser/text_helpers.h"
#include "parser/trade_parser.h"

namespace qv {
namespace {

// The environment path is returned unchecked; a missing file reads as an empty corpus, and the
// corpus test then skips.
std::filesystem::path corpus_path() {
  if (const char* env = std::getenv("QV_CORPUS")) return env;
  // The shared folder of real channel messages lies beside the checkout.
  return std::filesystem::path(QV_SOURCE_DIR).parent_path() / "shared" / "corpus" /
         "peer_messages.jsonl";
}

std::vector<std::string> corpus_texts() {
  std::vector<std::string> texts;
  std::ifstream in(corpus_path());
  for (std::string line; std::getline(in, line);) {
    // The third argument turns off parse exceptions, so a malformed line yields a non-object and
    // is skipped like a line without a string "text".
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("text") && j["text"].is_string()) texts.push_back(j["text"]);
  }
  return texts;
}

void expect_answer(std::string_view text, const Provider& p, const CustomRules* rules) {
  ParseResult r;
  ASSERT_NO_THROW(r = parse_signal(text, p, rules)) << text.substr(0, 80);
  // has_value differs from reason-is-empty exactly when one of the two is present: a record with
  // no reason, or a rejection with one. Failure output is cut to 80 bytes so megabyte inputs stay
  // readable.
  EXPECT_NE(r.sig.has_value(), !r.reason().empty()) << text.substr(0, 80);
}

const CustomRules& some_rules() {
  // The rules include an ignore entry of spaces only and a format whose pattern has one capture
  // group, so odd user rules run next to the built-in patterns.
  static const CustomRules rules = custom_rules_from_json(Json::parse(R"j({
    "trigger": ["wrap it up", "GG"], "ignore": ["spam", "  "],
    "formats": [{"name": "f", "pattern": "ENTRY (\\d+)", "roles": ["ENTRY"]}]})j"));
  return rules;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  // Reserving once keeps the 100000-copy inputs from reallocating on each append.
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<std::string> pathological_inputs() {
  // Each entry is a long run of one shape: digits, a repeated keyword, or a huge white-space gap
  // between a keyword and what follows it, where a backtracking search could turn quadratic or hit
  // its limit.
  std::vector<std::string> v = {
      std::string(1 << 20, '7'),
      repeat("TP\n", 10000),
      "GOLD BUY 4272 SL 4262\n" + repeat("TP1 4280\n", 10000),
      repeat("BUY ", 100000) + "\nSL 5",
      "BUY GOLD SL 4000 AT" + std::string(65536, ' ') + "X",
      "BUY GOLD SL 4000 ZONE" + std::string(65536, '\n') + "X",
      "BUY GOLD STOP" + std::string(65536, ' ') + "X",
      "RISK" + std::string(65536, ' ') + "X TAKE" + std::string(65536, '\t') + "Y",
      "EUR" + std::string(65536, ' ') + "X",
      "CLOSE HALF " + std::string(1 << 20, '5'),
      "BUY GOLD SL 4000\nTP1 " + std::string(100000, '4') + "/" + std::string(400, '5'),
      "BUY GOLD 4000\nSL " + std::string(400, '9') + "\nTP 4100",
      repeat("BUY ", 50000) + repeat("1.", 50000),
      repeat(" \n", 100000) + "SELL",
      // Every word of a command read in its context: cues, conditions, questions, waits.
      repeat("DON'T CLOSE ", 10000),
      repeat("IF 2650 CLOSE ", 10000),
      repeat("CLOSE? ", 20000),
      repeat("WILL CLOSE AT 1 ", 10000),
      repeat("TP1 NOT ", 20000),
      repeat("NO NEED TO MOVE YOUR SL TO BE ", 5000),
      "CLOSE " + repeat("THE ", 40000) + "AT 2650",
      repeat("PARTIAL CLOSE 1,", 10000) + "5%",
  };
  // A fixed seed makes the 256 KiB of random bytes, NULs and invalid UTF-8 included, the same on
  // every run; the cast keeps the low byte of each 32-bit draw.
  std::mt19937 rng(12345);
  std::string bytes(1 << 18, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  v.push_back(bytes);
  return v;
}

TEST(Robustness, EveryCorpusMessageGetsAnAnswer) {
  const auto texts = corpus_texts();
  if (texts.empty()) GTEST_SKIP() << "no corpus at " << corpus_path();
  // The second pass clears the default symbol, zeroes max_sl_pct, skips optional targets and adds
  // custom rules, so the same messages go through other code paths.
  Provider bare = kDefaultProvider;
  bare.default_symbol = "";
  bare.max_sl_pct = 0;
  bare.skip_optional_tp = true;
  size_t records = 0;
  for (const auto& text : texts) {
    expect_answer(text, kDefaultProvider, nullptr);
    expect_answer(text, bare, &some_rules());
    // ok() counts as 0 or 1 per message.
    records += parse_signal(text, kDefaultProvider, nullptr).ok();
  }
  // Real signal messages: most of them must be read (guards against a parser that rejects
  // everything, which the loop above would not notice).
  EXPECT_GT(records, texts.size() / 4);
}

TEST(Robustness, PathologicalInputsGetAnAnswer) {
  for (const auto& text : pathological_inputs()) {
    // Each input runs both without and with custom rules, so the custom-rule path also sees every
    // pathological text.
    expect_answer(text, kDefaultProvider, nullptr);
    expect_answer(text, kDefaultProvider, &some_rules());
  }
}

TEST(Robustness, HugeNumbersAreNoPrices) {
  // A 400-digit number is far beyond the range of a double; as an SL or as an entry it must lead
  // to a rejection, not a record.
  const std::string huge(400, '9');
  for (const std::string& text :
       {"GOLD SELL 4000\nSL " + huge + "\nTP 3900", "GOLD BUY " + huge + "\nSL 4000\nTP 4100"}) {
    Provider p = kDefaultProvider;
    p.max_sl_pct = 0;
    const ParseResult r = parse_signal(text, p, nullptr);
    EXPECT_FALSE(r.ok()) << text;
  }
}

// The texts the equivalence checks run on: corpus messages, in normalised form, as they are
// and with long runs of spaces, tabs and line breaks put into them.
std::vector<std::string> varied_texts() {
  std::vector<std::string> out;
  // A fixed seed makes the inserted runs the same on every run.
  std::mt19937 rng(7);
  const char* runs[] = {
      "                                        ", "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t",
      "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", "   \n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n   ",
      "   \n                      \n      "};
  auto texts = corpus_texts();
  // The three added texts give variants even without a corpus, with repeated direction words and
  // blank lines between a direction and its price.
  texts.insert(texts.end(), {"GOLD BUY LIMIT  @  4272\nSL 4262\nTP 4290",
                             "BUY BUY BUY\nLIMIT 4272 SL 4260 TP 4290", "SELL\n\nNOW 4300"});
  for (const auto& raw : texts) {
    // Runs are inserted after normalize, so normalisation cannot remove them again.
    const std::string t = normalize(raw);
    out.push_back(t);
    for (int variant = 0; variant < 4; ++variant) {
      std::string v;
      for (char c : t) {
        v += c;
        // After each white-space character, with even odds, one of the runs is inserted; each raw
        // text thus yields five entries, the normalised text and four variants.
        if (is_space(c) && rng() % 2) v += runs[rng() % std::size(runs)];
      }
      out.push_back(std::move(v));
    }
  }
  return out;
}

std::string groups(const std::optional<Match>& m, std::initializer_list<size_t> which) {
  // Chosen groups render as "[a][b]", a group that took no part as "[]", and no match as "none",
  // so two searches compare as strings.
  if (!m) return "none";
  std::string out;
  for (size_t g : which) out += "[" + std::string(m->group(g)) + "]";
  return out;
}

// Every take-profit match as what the parser takes from it: level, prices without white
// space, and the two tests made on the tail.
std::string take_profit_reads(std::string_view t) {
  std::string out;
  kReTp.for_each_match(t, [&](const Match& m) {
    out += groups(m, {1});
    // White space inside the prices is dropped because squeezing changes it; the level, the digits
    // and the tail tests must still agree.
    for (char c : m.group(2)) {
      if (!is_space(c)) out += c;
    }
    // match_at at 0 on the tail asks whether the tail opens with kReTpOpen, independent of where
    // the tail lies in the subject.
    out += kReTpOpen.match_at(m.group(3), 0) ? " open" : "";
    out += m.group(3).find("OPTIONAL") != std::string_view::npos ? " optional;" : ";";
  });
  return out;
}

// For every varied text, each listed pattern must give the same groups, or the same
// found/not-found answer, on the text and on its squeezed copy, and detect_symbol must pick the
// same symbol.
TEST(SearchShortcuts, SqueezedTextReadsTheSame) {
  std::string buf;
  for (const auto& t : varied_texts()) {
    // s views buf, which the next call overwrites, so it is used only within this iteration.
    const std::string_view s = squeeze_space(t, buf);
    SCOPED_TRACE(t.substr(0, 120));
    EXPECT_EQ(groups(kReDir.search(t), {1}), groups(kReDir.search(s), {1}));
    EXPECT_EQ(groups(kReSl.search(t), {1}), groups(kReSl.search(s), {1}));
    EXPECT_EQ(groups(kReEntry.search(t), {1, 2}), groups(kReEntry.search(s), {1, 2}));
    EXPECT_EQ(groups(kReDirLine.search(t), {1, 2}), groups(kReDirLine.search(s), {1, 2}));
    EXPECT_EQ(take_profit_reads(t), take_profit_reads(s));
    for (const LazyRegex* re : {&kReMBe, &kReMTpfinal, &kReMPartial, &kReMClose, &kReMResult}) {
      EXPECT_EQ(re->found_in(t), re->found_in(s)) << re->pattern().substr(0, 30);
    }
    for (const LazyRegex* re : {&kReMSlto, &kReMTpto, &kReMTplevel}) {
      EXPECT_EQ(groups(re->search(t), {1}), groups(re->search(s), {1}));
    }
    EXPECT_EQ(detect_symbol(t).symbol, detect_symbol(s).symbol);
  }
}

// search_dir_line must agree with kReDirLine on whether there is a match and on groups 0 to 2; the
// extra texts put repeated direction words, blank lines and a direction word at the very end.
TEST(SearchShortcuts, DirectionLineSearchEqualsThePattern) {
  auto texts = varied_texts();
  texts.insert(texts.end(), {"BUY BUY\nBUY\n\nLIMIT 4272", "GOING\n\n\nLONG 4272", "SELL\n4300",
                             "BUYING GOLD\nSELL 4300", "BUY  ZONE\n  4272", "X BUY", "BUY 5"});
  for (const auto& t : texts) {
    const auto a = kReDirLine.search(t);
    const auto b = search_dir_line(t);
    ASSERT_EQ(a.has_value(), b.has_value()) << t;
    if (a) {
      // Equal group texts could still come from a match at another place, so the start offsets are
      // compared too.
      EXPECT_EQ(a->begin(), b->begin()) << t;
      EXPECT_EQ(a->begin(1), b->begin(1)) << t;
      EXPECT_EQ(groups(a, {0, 1, 2}), groups(b, {0, 1, 2})) << t;
    }
  }
}

}  // namespace
}  // namespace qv
