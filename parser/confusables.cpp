/*
 * Maps look-alike characters to the ASCII character they stand for. The letter and small-capital
 * tables are merged at compile time with the Arabic-Indic digits and two punctuation marks. The
 * result is one table sorted by code point, which fold searches with a binary search after a quick
 * range test. small_capital scans only the small-capital table, in its own order.
 */
#include "parser/confusables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv::confusables {
namespace {

using Entry = std::pair<char32_t, char32_t>;

// Listed in alphabet order of the letter, not by code point, so this table cannot be
// binary-searched; small_capital scans it entry by entry.
constexpr std::array<Entry, kSmallCapitalCount> kSmallCapitals = {{
    {0x1D00, 'A'}, {0x0299, 'B'}, {0x1D04, 'C'}, {0x1D05, 'D'}, {0x1D07, 'E'},
    {0xA730, 'F'}, {0x0262, 'G'}, {0x029C, 'H'}, {0x026A, 'I'}, {0x1D0A, 'J'},
    {0x1D0B, 'K'}, {0x029F, 'L'}, {0x1D0D, 'M'}, {0x0274, 'N'}, {0x1D0F, 'O'},
    {0x1D18, 'P'},
    {0x01EB, 'Q'},  // o with ogonek: the usual stand-in, as there is no small-capital Q
    {0x0280, 'R'}, {0xA731, 'S'}, {0x1D1B, 'T'}, {0x1D1C, 'U'}, {0x1D20, 'V'},
    {0x1D21, 'W'}, {0x028F, 'Y'}, {0x1D22, 'Z'},  // no small-capital X exists
}};

constexpr std::array<Entry, 63> kLetters = {{
    // Cyrillic capitals
    {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'},
    {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'},
    {0x0425, 'X'}, {0x0423, 'Y'}, {0x04AE, 'Y'}, {0x0405, 'S'}, {0x0406, 'I'},
    {0x0408, 'J'}, {0x051A, 'Q'}, {0x051C, 'W'},
    // Cyrillic small letters
    {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'},
    {0x0443, 'y'}, {0x0445, 'x'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x0455, 's'},
    {0x051B, 'q'}, {0x051D, 'w'}, {0x04BB, 'h'}, {0x0501, 'd'}, {0x043A, 'k'},
    {0x0432, 'b'}, {0x043C, 'm'}, {0x043D, 'h'}, {0x0442, 't'}, {0x0433, 'r'},
    // Greek capitals
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'},
    {0x0399, 'I'}, {0x039A, 'K'}, {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'},
    {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'},
    // Greek small letters
    {0x03BF, 'o'}, {0x03BD, 'v'}, {0x03B1, 'a'}, {0x03B9, 'i'}, {0x03BA, 'k'},
    {0x03C1, 'p'}, {0x03C4, 't'}, {0x03C5, 'u'}, {0x03C7, 'x'},
    // Latin script g and Latin alpha
    {0x0261, 'g'}, {0x0251, 'a'},
}};

// Fills every slot in a fixed order and then sorts. The counts must add up exactly: 63 letters, 25
// small capitals, 2 × 10 digits and 2 punctuation marks give kLookAlikeCount, 110.
constexpr std::array<Entry, kLookAlikeCount> build_look_alikes() {
  std::array<Entry, kLookAlikeCount> table{};
  std::size_t n = 0;
  for (const Entry& e : kLetters) table[n++] = e;
  for (const Entry& e : kSmallCapitals) table[n++] = e;
  for (char32_t i = 0; i < 10; ++i) {
    // For i = 3 this maps 0x0663 to '3' and, on the next line, 0x06F3 to '3'.
    table[n++] = {0x0660 + i, U'0' + i};  // Arabic-Indic digits
    table[n++] = {0x06F0 + i, U'0' + i};  // Extended Arabic-Indic digits
  }
  table[n++] = {0x066B, '.'};  // Arabic decimal separator
  table[n++] = {0x060C, ','};  // Arabic comma
  // Pairs compare by code point first, and with every key unique this is the order the lower_bound
  // in find relies on.
  std::sort(table.begin(), table.end());
  return table;
}

constexpr std::array<Entry, kLookAlikeCount> kLookAlikes = build_look_alikes();

// In a sorted table a key that appears twice sits next to its twin, so one pass over neighbours
// finds any duplicate.
constexpr bool unique_keys(const std::array<Entry, kLookAlikeCount>& table) {
  for (std::size_t i = 1; i < table.size(); ++i)
    if (table[i - 1].first == table[i].first) return false;
  return table.back().first != 0;
}
static_assert(unique_keys(kLookAlikes), "every look-alike appears once");

template <std::size_t N>
char32_t find(const std::array<Entry, N>& table, char32_t cp, char32_t missing) {
  auto it = std::lower_bound(table.begin(), table.end(), cp,
                             [](const Entry& e, char32_t key) { return e.first < key; });
  return it != table.end() && it->first == cp ? it->second : missing;
}

}  // namespace

char32_t fold(char32_t cp) {
  // Every entry lies between U+01EB and U+A731; most text never reaches the search.
  if (cp < 0x01EB || cp > 0xA731) return cp;
  return find(kLookAlikes, cp, cp);
}

// Linear scan over the 25 entries, returning the ASCII capital as a char; any cp outside this
// table gives 0, even one that fold maps.
char small_capital(char32_t cp) {
  for (const Entry& e : kSmallCapitals)
    if (e.first == cp) return static_cast<char>(e.second);
  return 0;
}

}  // namespace qv::confusables
