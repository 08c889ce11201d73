/*
 * Tests the text normalisation, symbol detection, display-name, word-list and price-shorthand
 * functions with table-driven cases, each row carrying a label that is streamed into the failure
 * message so a failing row names itself. Random inputs with fixed seeds (raw bytes, arbitrary code
 * points, and a pool of tricky characters) check that output stays upper-case ASCII. They also
 * check that the piecewise normaliser agrees with a whole-text NFKC reference built from the
 * library. The utf8 helpers build inputs from code points, so cases can be written without relying
 * on the look-alike table they test.
 */
#include "parser/normalize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "parser/confusables.h"
#include "parser/symbols.h"

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One row of a text table: a label for the failure message, the input bytes and the exact
// normalised string expected.
struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Encodes one code point with utf8proc into a four-byte buffer, then shrinks the string to the
// byte count the encoder returns.
std::string utf8(char32_t cp) {
  std::string out(4, '\0');
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp),
                                      reinterpret_cast<utf8proc_uint8_t*>(out.data()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Concatenates the encodings in order, so a look-alike group can be listed as code points rather
// than as escaped byte strings.
std::string utf8(std::initializer_list<char32_t> cps) {
  std::string out;
  for (char32_t cp : cps) out += utf8(cp);
  return out;
}

// Unfoldable characters vanish without leaving a gap while the ASCII spaces around them stay, so
// the fire and rocket emoji row gives " GOLD  BUY" and the arrow row keeps three spaces.
TEST(Normalize, FoldsEveryDisguiseToUpperCaseAscii) {
  const std::vector<TextCase> cases = {
      {"empty", "", ""},
      {"plain ascii is upper-cased", "gold buy now @ 4270", "GOLD BUY NOW @ 4270"},
      {"cyrillic capital first letter", "\u0412UY", "BUY"},
      {"cyrillic small letters", "s\u0435ll \u0441l\u043Es\u0435", "SELL CLOSE"},
      {"greek capitals", "\u0392UY \u03A4P", "BUY TP"},
      {"full-width letters", "\uFF22\uFF35\uFF39", "BUY"},
      {"mathematical bold", "\U0001D401\U0001D414\U0001D418", "BUY"},
      {"mathematical bold small", "\U0001D41B\U0001D42E\U0001D432", "BUY"},
      {"mathematical sans-serif bold digits", "\U0001D7F0\U0001D7EE\U0001D7F3\U0001D7EE", "4272"},
      {"small capitals", "\u0299\u1D1C\u028F \u0262\u1D0F\u029F\u1D05", "BUY GOLD"},
      {"o with ogonek as small-capital Q", "\u01EB", "Q"},
      {"keycap digit", "TP\u0031\uFE0F\u20E3 4280", "TP1 4280"},
      {"arabic-indic digits with decimal separator", "\u0664\u0662\u0667\u0662\u066B\u0665",
       "4272.5"},
      {"extended arabic-indic digits and arabic comma", "\u06F4\u06F2\u06F9\u06F0\u060C\u06F1",
       "4290,1"},
      {"rightwards arrow keeps the spaces around it", "TP1 \u2192 4286", "TP1   4286"},
      {"black rightwards arrow", "SL\u27A14260", "SL 4260"},
      {"en dash, em dash, minus sign", "4270\u20134275 \u2014 \u22125", "4270-4275 - -5"},
      {"full-width colon", "SL\uFF1A4260", "SL:4260"},
      {"emoji vanish, spaces stay", "\U0001F525 GOLD \U0001F680\U0001F680 BUY", " GOLD  BUY"},
      {"line breaks survive", "BUY GOLD\nSL 4260\r\nTP 4280", "BUY GOLD\nSL 4260\r\nTP 4280"},
      {"no-break space folds to space", "BUY\u00A0GOLD", "BUY GOLD"},
      {"ligature and superscript", "\uFB01x \u00B2", "FIX 2"},
      {"unfoldable letters vanish", "\u0414\u0416 GOLD \u0E17\u0E2D\u0E07", " GOLD "},
      {"look-alike produced by folding (bold alpha)", "\U0001D6C2\U0001D6A8", "AA"},
      // Composition works across characters: an ASCII letter and a following combining mark
      // become one accented letter, which has no ASCII form.
      {"ascii letter composed with a combining mark", "CAFE\u0301 GOLD", "CAF GOLD"},
      {"precomposed accented letter", "caf\u00E9", "CAF"},
      {"hangul and cjk vanish", "\uAC00\u91D1 BUY", " BUY"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(normalize(c.input), c.expected) << c.name;
}

// Each group of the look-alike table in full, written out independently of the table.
TEST(Normalize, FoldsAllLookAlikes) {
  // Each expected string holds one ASCII character per input code point, so its length counts the
  // code points the row tests.
  const std::vector<TextCase> cases = {
      {"cyrillic capitals",
       utf8({0x0410, 0x0412, 0x0415, 0x041A, 0x041C, 0x041D, 0x041E, 0x0420, 0x0421, 0x0422, 0x0425,
             0x0423, 0x04AE, 0x0405, 0x0406, 0x0408, 0x051A, 0x051C}),
       "ABEKMHOPCTXYYSIJQW"},
      {"cyrillic small letters",
       utf8({0x0430, 0x0435, 0x043E, 0x0440, 0x0441, 0x0443, 0x0445, 0x0456, 0x0458, 0x0455,
             0x051B, 0x051D, 0x04BB, 0x0501, 0x043A, 0x0432, 0x043C, 0x043D, 0x0442, 0x0433}),
       "AEOPCYXIJSQWHDKBMHTR"},
      {"greek capitals",
       utf8({0x0391, 0x0392, 0x0395, 0x0396, 0x0397, 0x0399, 0x039A, 0x039C, 0x039D, 0x039F, 0x03A1,
             0x03A4, 0x03A5, 0x03A7}),
       "ABEZHIKMNOPTYX"},
      {"greek small letters",
       utf8({0x03BF, 0x03BD, 0x03B1, 0x03B9, 0x03BA, 0x03C1, 0x03C4, 0x03C5, 0x03C7}), "OVAIKPTUX"},
      {"latin small capitals",
       utf8({0x1D00, 0x0299, 0x1D04, 0x1D05, 0x1D07, 0xA730, 0x0262, 0x029C, 0x026A,
             0x1D0A, 0x1D0B, 0x029F, 0x1D0D, 0x0274, 0x1D0F, 0x1D18, 0x01EB, 0x0280,
             0xA731, 0x1D1B, 0x1D1C, 0x1D20, 0x1D21, 0x028F, 0x1D22}),
       "ABCDEFGHIJKLMNOPQRSTUVWYZ"},
      {"script g and latin alpha", utf8({0x0261, 0x0251}), "GA"},
      {"arabic-indic digits",
       utf8({0x0660, 0x0661, 0x0662, 0x0663, 0x0664, 0x0665, 0x0666, 0x0667, 0x0668, 0x0669}),
       "0123456789"},
      {"extended arabic-indic digits",
       utf8({0x06F0, 0x06F1, 0x06F2, 0x06F3, 0x06F4, 0x06F5, 0x06F6, 0x06F7, 0x06F8, 0x06F9}),
       "0123456789"},
      {"arabic separators", utf8({0x066B, 0x060C}), ".,"},
  };
  size_t entries = 0;
  for (const TextCase& c : cases) {
    EXPECT_EQ(normalize(c.input), c.expected) << c.name;
    entries += c.expected.size();
  }
  // Summing the expected lengths and comparing the total with confusables::kLookAlikeCount ties
  // the cases to the table's size, so adding a table entry without listing it here makes this
  // check fail.
  EXPECT_EQ(entries, confusables::kLookAlikeCount);
}

TEST(Normalize, DropsInvalidUtf8) {
  // Each malformed sequence must be skipped byte by byte. The overlong C0 AF never becomes "/", so
  // EURUSD stays joined, and a truncated arrow before "1" drops only its own two bytes.
  const std::vector<TextCase> cases = {
      {"lone invalid byte", "\xFF", ""},
      {"invalid bytes between letters", "BU\xFE\xFFY", "BUY"},
      {"stray continuation bytes",
       "\x80\xBF"
       "buy",
       "BUY"},
      {"overlong slash", "EUR\xC0\xAFUSD", "EURUSD"},
      {"overlong three-byte form",
       "A\xE0\x80\xAF"
       "B",
       "AB"},
      {"utf-16 surrogate",
       "A\xED\xA0\x80"
       "B",
       "AB"},
      {"past U+10FFFF",
       "A\xF4\x90\x80\x80"
       "B",
       "AB"},
      {"truncated at the end", "SL 4260\xE2\x86", "SL 4260"},
      {"truncated before ascii",
       "TP\xE2\x86"
       "1",
       "TP1"},
      {"truncated four-byte form",
       "\xF0\x9F\x94"
       "GOLD",
       "GOLD"},
      {"valid arrow after invalid byte",
       "\xC3TP1\xE2\x86\x92"
       "4286",
       "TP1 4286"},
      {"invalid bytes do not hide a look-alike", "\xFF\xD0\x92UY", "BUY"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(normalize(c.input), c.expected) << c.name;
}

TEST(Normalize, ArbitraryBytesGiveUpperCaseAscii) {
  // A fixed seed makes the 2000 random texts of 0 to 64 bytes the same on every run, so a failure
  // reproduces.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 64);
  for (int i = 0; i < 2000; ++i) {
    std::string text(static_cast<size_t>(length(rng)), '\0');
    for (char& c : text) c = static_cast<char>(byte(rng));
    // ASSERT stops this test at the first bad byte instead of reporting every byte of a broken
    // text; the later unusual_letters and plain_name calls only have to return, and their results
    // are not checked.
    for (char c : normalize(text)) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80);
      ASSERT_FALSE(c >= 'a' && c <= 'z');
    }
    (void)unusual_letters(text);
    (void)plain_name(text);
  }
}

TEST(Normalize, AnyCodePointGivesUpperCaseAscii) {
  std::mt19937 rng(99);
  // Draws from the whole code point range; the surrogate block is skipped below, so every
  // generated text is well-formed UTF-8.
  std::uniform_int_distribution<uint32_t> code(0, 0x10FFFF);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int n = 0; n < 24; ++n) {
      const char32_t cp = code(rng);
      if (cp < 0xD800 || cp > 0xDFFF) text += utf8(cp);
    }
    for (char c : normalize(text)) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80);
      ASSERT_FALSE(c >= 'a' && c <= 'z');
    }
    for (char c : plain_name(text)) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    // unusual_letters lists only code points above U+007F, and each of those takes at least two
    // bytes in UTF-8.
    for (const std::string& letter : unusual_letters(text)) ASSERT_GT(letter.size(), 1u);
  }
}

// A run of combining marks far longer than any real text gets cut into stream-safe pieces,
// so the canonical reordering stays linear; the marks vanish as ever.
TEST(Normalize, LongRunsOfCombiningMarks) {
  std::string text = "BUY ";
  // The marks alternate between combining classes 220 and 230, so every adjacent pair is out of
  // order; a grapheme joiner after each 30th mark keeps each sorted run at 30 marks or fewer.
  for (int i = 0; i < 100'000; ++i) text += i % 2 ? "\u0301" : "\u0316";  // classes 230, 220
  text += " GOLD";
  // The space after BUY goes into the Unicode piece with the marks and comes out unchanged, while
  // no mark has an ASCII form, so exactly two spaces remain.
  EXPECT_EQ(normalize(text), "BUY  GOLD");
}

// The library's own NFKC as a reference for texts without long runs of marks.
std::string reference_normalize(const std::string& text) {
  // Repeats normalize's steps in one pass over the whole text: punctuation replacement, look-alike
  // fold, the library's NFKC, a second fold, then only ASCII kept and upper-cased.
  std::string mapped;
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t pos = 0;
  while (pos < static_cast<utf8proc_ssize_t>(text.size())) {
    utf8proc_int32_t cp = 0;
    pos += utf8proc_iterate(s + pos, static_cast<utf8proc_ssize_t>(text.size()) - pos, &cp);
    // These mappings repeat replace_punctuation; a change there must be made here too, or the
    // comparison test fails.
    if (cp == 0x2192 || cp == 0x27A1) cp = ' ';
    if (cp == 0x2013 || cp == 0x2014 || cp == 0x2212) cp = '-';
    if (cp == 0xFF1A) cp = ':';
    mapped += utf8(confusables::fold(static_cast<char32_t>(cp)));
  }
  // utf8proc_NFKC returns a buffer allocated with malloc, so the unique_ptr releases it with
  // std::free.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> nfkc(
      utf8proc_NFKC(reinterpret_cast<const utf8proc_uint8_t*>(mapped.c_str())), &std::free);
  std::string out;
  const std::string folded(reinterpret_cast<const char*>(nfkc.get()));
  pos = 0;
  while (pos < static_cast<utf8proc_ssize_t>(folded.size())) {
    utf8proc_int32_t cp = 0;
    pos += utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(folded.data()) + pos,
                            static_cast<utf8proc_ssize_t>(folded.size()) - pos, &cp);
    const char32_t c = confusables::fold(static_cast<char32_t>(cp));
    if (c < 0x80) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return out;
}

// The pool mixes ASCII, combining marks of several classes, Hangul jamo and syllables,
// compatibility characters, look-alikes and replaced punctuation. Random strings of it therefore
// hit composition across the ASCII cut points and canonical reordering.
TEST(Normalize, AgreesWithReferenceNfkcOnMixedText) {
  // Characters whose composition, decomposition or ordering is easy to get wrong.
  const std::vector<char32_t> pool = {
      'a',    'e',    'o',    'A',    'S',    'Y',     '1',     ' ',     '\n',    '.',
      0x0301, 0x0300, 0x0316, 0x0323, 0x0327, 0x0345,  0x05B0,  0x0F71,  0x0F72,  0x0344,
      0x0F73, 0x1100, 0x1161, 0x11A8, 0xAC00, 0x0CC6,  0x0CC2,  0x0CD5,  0x0958,  0x2126,
      0x212B, 0x1E0A, 0x00E9, 0xFB01, 0xFDFA, 0xFF22,  0x1D401, 0x1D6C2, 0x0410,  0x03B1,
      0x0664, 0x066B, 0x2192, 0x2014, 0xFF1A, 0x1F525, 0xFE0F,  0x20E3,  0x1F1EC, 0x00A0,
      0x3392, 0x2460, 0x1D00, 0x01EB, 0x0308, 0x0342,  0x03B9,  0x1FBE,
  };
  std::mt19937 rng(7);
  // Texts of at most 16 characters keep every run of marks below 30, the only case where normalize
  // may differ from plain NFKC.
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1), length(0, 16);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (size_t n = length(rng); n > 0; --n) text += utf8(pool[pick(rng)]);
    // Streaming the text into the message shows the exact failing input.
    ASSERT_EQ(normalize(text), reference_normalize(text)) << text;
  }
}

TEST(UnusualLetters, ListsUnfoldableLettersAndDigitsOnce) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  };
  // CAFE with a combining acute yields capital U+00C9 and the precomposed é is a different code
  // point, so both are listed. The look-alike, mathematical and digit rows list nothing because
  // those characters fold to ASCII first.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"plain latin", "BUY GOLD 4270 SL 4260", {}},
      {"cyrillic look-alikes", "\u0412\u0423\u0443 \u0430\u0435", {}},
      {"mathematical bold", "\U0001D401\U0001D414\U0001D418 \U0001D7EC", {}},
      {"full-width and small capitals", "\uFF22\uFF35 \u0299\u1D1C", {}},
      {"arabic-indic digits fold", "\u0664\u0662", {}},
      {"emoji and arrows are no letters", "\U0001F525\u2192\u2B06\uFE0F", {}},
      {"thai word", "\u0E17\u0E2D\u0E07 BUY", {"\u0E17", "\u0E2D", "\u0E07"}},
      {"chinese word, repeats listed once", "\u9EC4\u91D1\u9EC4\u91D1", {"\u9EC4", "\u91D1"}},
      {"cyrillic letters without look-alike",
       "\u0414\u0416\u0414 \u0431",
       {"\u0414", "\u0416", "\u0431"}},
      {"accented letter, composed from its parts", "CAFE\u0301 caf\u00E9", {"\u00C9", "\u00E9"}},
      {"devanagari digit", "TP \u096B", {"\u096B"}},
      {"invalid bytes are skipped", "\xFF\u0E17\xC0", {"\u0E17"}},
  };
  for (const Case& c : cases) EXPECT_EQ(unusual_letters(c.input), c.expected) << c.name;
}

TEST(SymbolTables, AliasPatternIsBuiltLongestFirstInTableOrder) {
  // The expected pattern sorts all words by length, longest first, with equal lengths in table
  // order: DOWJONES, then the seven-letter BTCUSDT, BITCOIN and ETHUSDT, then XAUUSD before
  // XAGUSD.
  EXPECT_EQ(kReAlias.pattern(),
            R"(\b(DOWJONES|BTCUSDT|BITCOIN|ETHUSDT|XAUUSD|XAGUSD|SILVER|BTCUSD|ETHUSD|NAS100|)"
            R"(NASDAQ|SPX500|US100|USTEC|US500|SP500|GER40|USOIL|CRUDE|GOLD|US30|DJ30|DE40|XAU|)"
            R"(XAG|BTC|ETH|DOW|DAX|WTI|OIL)\b)");
  EXPECT_EQ(kRePair.pattern(),
            R"(\b(EUR|USD|GBP|JPY|AUD|NZD|CAD|CHF)\s*/?\s*(EUR|USD|GBP|JPY|AUD|NZD|CAD|CHF)\b)");
  // Fixed positions pin the table order that decides ties in the pattern and the symbol each word
  // maps to.
  ASSERT_EQ(kSymbolAliases.size(), 31u);
  EXPECT_EQ(kSymbolAliases.front().word, "XAUUSD");
  EXPECT_EQ(kSymbolAliases[16].word, "DOWJONES");
  EXPECT_EQ(kSymbolAliases[16].symbol, "US30");
  EXPECT_EQ(kSymbolAliases.back().word, "CRUDE");
  EXPECT_EQ(kSymbolAliases.back().symbol, "USOIL");
}

TEST(DetectSymbol, PairsWinOverAliases) {
  struct Case {
    std::string text;
    std::optional<std::string> symbol;
    TextSpan span;
  };
  // Spans are byte offsets into the given text. The pair span for "BUY EUR / USD" runs 4 to 13 and
  // includes the spaces and slash. "BUY XAU/USD" finds only the alias XAU, because XAU is no
  // currency code and the slash stops XAUUSD from matching.
  const std::vector<Case> cases = {
      {"EUR/USD SELL LIMIT", "EURUSD", {0, 7}},
      {"GOLD BUY NOW", "XAUUSD", {0, 4}},
      {"SELL GBP JPY @ 191.20", "GBPJPY", {5, 12}},
      {"BUY EUR / USD", "EURUSD", {4, 13}},
      {"BUY AUDCAD 0.9120", "AUDCAD", {4, 10}},
      {"GOLD LOOKS WEAK, SELL EURUSD", "EURUSD", {22, 28}},
      {"BUY BTCUSDT 64000", "BTCUSD", {4, 11}},
      {"BUY BITCOIN", "BTCUSD", {4, 11}},
      {"SELL DOWJONES", "US30", {5, 13}},
      {"SELL DOW JONES", "US30", {5, 8}},
      {"NAS100 BUY", "NAS100", {0, 6}},
      {"BUY XAU/USD 2650", "XAUUSD", {4, 7}},
      {"SELL GER40 @ 18500", "GER40", {5, 10}},
      {"BUY CRUDE OIL", "USOIL", {4, 9}},
      // One code twice is no pair: the alias search decides.
      {"USD/USD GOLD", "XAUUSD", {8, 12}},
  };
  for (const Case& c : cases) {
    const SymbolHit hit = detect_symbol(c.text);
    EXPECT_EQ(hit.symbol, c.symbol) << c.text;
    EXPECT_THAT(hit.spans, ElementsAre(c.span)) << c.text;
  }
}

TEST(DetectSymbol, NoKnownWordGivesNothing) {
  // Word boundaries reject EURUSDT, XAUUSD1 and GOLDEN; "USD STRENGTH" lacks a second code;
  // "USD/USD" is a pair of one code with no alias behind it.
  for (std::string_view text : {"", "GOLDEN OPPORTUNITY", "BUY NOW SL 4260", "USD STRENGTH",
                                "EURUSDT", "USD/USD", "XAUUSD1 BUY", "GOOD MORNING TRADERS"}) {
    const SymbolHit hit = detect_symbol(text);
    EXPECT_EQ(hit.symbol, std::nullopt) << text;
    EXPECT_THAT(hit.spans, IsEmpty()) << text;
  }
}

TEST(PlainName, CleansDisplayNames) {
  struct Case {
    const char* name;
    std::string input;
    size_t maxlen;
    std::string expected;
  };
  // The cut comes before the trailing trim, so "Gold Signals" cut to 5 is "Gold " and then loses
  // its space. ASCII symbols such as $, + and | also become gaps, because the symbol-category test
  // runs before the ASCII branch.
  const std::vector<Case> cases = {
      {"empty", "", 24, ""},
      {"plain name unchanged, case kept", "Gold Signals", 24, "Gold Signals"},
      {"flags give country codes", "\U0001F1EC\U0001F1E7 Forex VIP \U0001F1FA\U0001F1F8", 24,
       "GB Forex VIP US"},
      {"lone regional indicator", "\U0001F1E6", 24, "A"},
      {"pictographic emoji only", "\U0001F525\U0001F680\U0001F4B0", 24, ""},
      {"emoji between words give a gap", "Gold\U0001F525Pips", 24, "Gold Pips"},
      {"small capitals become capitals",
       "\u0262\u1D0F\u029F\u1D05 \uA731\u026A\u0262\u0274\u1D00\u029F\uA731", 24, "GOLD SIGNALS"},
      {"accents fall away", "Caf\u00E9 Tr\u00E0ding", 24, "Cafe Trading"},
      {"mathematical bold keeps case", "\U0001D406\U0001D428\U0001D425\U0001D41D", 24, "Gold"},
      {"full-width letters", "\uFF27\uFF2F\uFF2C\uFF24", 24, "GOLD"},
      {"ligature and superscript", "\uFB01x\u00B2", 24, "fix2"},
      {"symbols become spaces", "$$ Money $$ A+B|C \u2122", 24, "Money A B C"},
      {"underscore and dash stay", "Gold_FX-1", 24, "Gold_FX-1"},
      {"other punctuation becomes space", "Gold (VIP) #1!", 24, "Gold VIP 1"},
      {"keycap digit", "1\uFE0F\u20E3 Pro", 24, "1 Pro"},
      {"whitespace runs collapse", "  Gold\n\t VIP  ", 24, "Gold VIP"},
      {"unfoldable letters vanish", "\u041F\u0440\u0438\u0432\u0435\u0442 Gold", 24, "Gold"},
      {"invalid bytes vanish", "Gold\xFF VIP\xC0", 24, "Gold VIP"},
      {"cut at 24 characters", "Alpha Beta Gamma Delta Epsilon", 24, "Alpha Beta Gamma Delta E"},
      {"cut landing on a space is trimmed", "abcdefghijklmnopqrstuvw xyz", 24,
       "abcdefghijklmnopqrstuvw"},
      {"custom length", "Gold Signals", 6, "Gold S"},
      {"custom length landing on a space", "Gold Signals", 5, "Gold"},
      {"zero length", "Gold", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string got = plain_name(c.input, c.maxlen);
    EXPECT_EQ(got, c.expected) << c.name;
    // Besides the exact text, every result must fit within its maxlen.
    EXPECT_LE(got.size(), c.maxlen) << c.name;
  }
  // Without a maxlen the default of 24 applies.
  EXPECT_EQ(plain_name(std::string(100, 'x')), std::string(24, 'x'));
}

TEST(NameKey, KeepsUpperCaseLettersAndDigits) {
  EXPECT_EQ(name_key(""), "");
  EXPECT_EQ(name_key("\U0001F1EC\U0001F1E7 Gold-VIP_1 \u2122"), "GBGOLDVIP1");
  EXPECT_EQ(name_key("\u0262\u1D0F\u029F\u1D05 caf\u00E9"), "GOLDCAFE");
  EXPECT_EQ(name_key("\U0001F525\U0001F680"), "");
  // The name is cut to 64 characters before anything is removed.
  std::string long_name;
  for (int i = 0; i < 40; ++i) long_name += "a ";
  // The 80 input characters become "a a ... a", which is cut at 64 to 32 letters and 32 spaces,
  // and the key keeps only the letters.
  EXPECT_EQ(name_key(long_name), std::string(32, 'A'));
}

TEST(SplitWords, TrimsUpperCasesAndDropsEmptyWords) {
  EXPECT_THAT(split_words("gold, vip ,, "), ElementsAre("GOLD", "VIP"));
  EXPECT_THAT(split_words(""), IsEmpty());
  EXPECT_THAT(split_words(" , ,,"), IsEmpty());
  // Only commas split, so the space inside a word stays; duplicates are kept in order, as the next
  // line shows.
  EXPECT_THAT(split_words("tp1 hit"), ElementsAre("TP1 HIT"));
  EXPECT_THAT(split_words("\tscalp,\nswing\r"), ElementsAre("SCALP", "SWING"));
  EXPECT_THAT(split_words("Gold,gold"), ElementsAre("GOLD", "GOLD"));
}

TEST(Expand, ResolvesPriceShorthand) {
  struct Case {
    const char* first;
    std::optional<const char*> second;
    double expected;
  };
  // "1.0850" with "7" has four decimals, so the 7 replaces the last digit of 10850 to give 1.0857.
  // The step is 10^(1-4) = 0.001 and the 0.0007 change stays within 0.8 of it, so no wrap. For
  // "4205" with "95", 4295 lies 90 above, more than 80, so one step of 100 down gives 4195.
  const std::vector<Case> cases = {
      {"4272", "77", 4277.0},
      {"1.0850", "70", 1.087},
      {"4295", "05", 4305.0},  // 4205 is more than 0.8 x 100 below: one step up
      {"4330", "50", 4350.0},
      {"4272", "4280", 4280.0},  // length 4 > limit 3
      {"4272", std::nullopt, 4272.0},
      {"2650.5", "2649.5", 2649.5},  // a point: a full price
      {"1.0850", "10870", 10870.0},  // length 5 > dec 4
      {"4205", "95", 4195.0},        // wraps downwards
      {"1.0850", "7", 1.0857},
      {"108.50", "90", 108.9},
      {"0.9950", "10", 0.991},
      {"2650.5", "49", 49.0},  // length 2 > dec 1
      {"99", "05", 5.0},       // length 2 > limit 1
      {"4272", "", 4272.0},
      {"1.0850", std::nullopt, 1.085},
  };
  for (const Case& c : cases) {
    const auto second = c.second ? std::optional<std::string_view>(*c.second) : std::nullopt;
    // EXPECT_DOUBLE_EQ accepts results within four ULPs, since expand reads its value back from
    // decimal text.
    EXPECT_DOUBLE_EQ(expand(c.first, second), c.expected)
        << c.first << " / " << c.second.value_or("(none)");
  }
}

TEST(Expand, OddInputNeverThrows) {
  EXPECT_EQ(expand("", std::nullopt), 0.0);
  // With an empty first number the limit is -1, so any second is read on its own: "5" gives 5,
  // while an empty second fails to parse and falls back to the first's value, 0.
  EXPECT_EQ(expand("", "5"), 5.0);
  EXPECT_EQ(expand("", ""), 0.0);
  EXPECT_EQ(expand("4272", "x"), 4272.0);
  // "12a" is not plain digits, so the second is taken as a full price.
  EXPECT_EQ(expand("12a", "7"), 7.0);
  EXPECT_EQ(expand(".", "5"), 5.0);
  // A second holding a point is read as a full price; "." fails to parse, so the first number is
  // returned.
  EXPECT_EQ(expand("4272", "."), 4272.0);
  // Digit strings far beyond any integer type.
  const std::string long_first = "1" + std::string(40, '0');
  // The 41-digit first number is handled as decimal text, so no integer type has to hold it.
  EXPECT_DOUBLE_EQ(expand(long_first, "77"), 1.0000000000000000000000000000000000000077e40);
  // Only the absence of an exception is checked; std::from_chars reports out-of-range values
  // through its error code rather than by throwing.
  EXPECT_NO_THROW(expand(std::string(500, '9'), "12"));
  EXPECT_NO_THROW(expand("1." + std::string(500, '9'), "12"));
}

}  // namespace
}  // namespace qv
