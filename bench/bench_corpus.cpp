// Builds the benchmark corpus: a few hundred Telegram messages as signal channels write them,
// generated from hand-written templates by varying the instrument, the direction, the prices
// and the typographic disguise. Deterministic: the same list on every run and platform.
#include "bench/bench_corpus.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/text_helpers.h"

namespace qv::bench {
namespace {

// A small fixed generator; the standard distributions differ between library vendors.
class Dice {
 public:
  // The whole sequence follows from the seed, and build always passes one fixed seed, so every
  // draw, and with it every message, repeats from run to run.
  explicit Dice(uint64_t seed) : state_(seed) {}
  // Each step multiplies and adds modulo 2^64 through unsigned wrap-around. It then keeps the top
  // 31 bits of the state (64 minus the 33 shifted out), so results lie in 0 to 2^31−1.
  uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // Reduces a draw modulo n, giving 0 to n−1. n must be positive, because a remainder by zero is
  // undefined.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t state_;
};

// One entry per instrument word the corpus writes. make_call derives every price of a call from
// price and pip, and px prints them with decimals digits.
struct Instrument {
  std::string_view word;  // as channels write it
  double price;           // a typical price
  int decimals;           // digits written after the point
  double pip;             // one pip in price units
};

// build picks entries by position, both by a formula over round and layout and by a draw below 16.
// Inserting, removing or reordering entries therefore changes the whole corpus.
constexpr std::array<Instrument, 16> kInstruments = {{
    {"GOLD", 4272.0, 0, 1.0},
    {"XAUUSD", 4285.5, 2, 0.1},
    {"Gold", 2650.0, 0, 1.0},
    {"EURUSD", 1.0850, 4, 0.0001},
    {"GBPUSD", 1.2715, 4, 0.0001},
    {"EUR/USD", 1.0920, 4, 0.0001},
    {"GBPJPY", 191.20, 2, 0.01},
    {"USDJPY", 151.45, 2, 0.01},
    {"AUDCAD", 0.9120, 4, 0.0001},
    {"US30", 39850.0, 0, 1.0},
    {"NAS100", 18250.0, 0, 1.0},
    {"GER40", 18500.0, 0, 1.0},
    {"BTCUSD", 64000.0, 0, 10.0},
    {"XAGUSD", 31.25, 2, 0.01},
    {"USOIL", 78.40, 2, 0.01},
    {"SILVER", 30.80, 2, 0.01},
}};

// ins points into kInstruments, which has static storage, so the pointer stays valid for any
// Call's lifetime.
struct Call {
  const Instrument* ins;
  bool buy;
  double entry, entry2, sl, tp1, tp2, tp3, tp4;
};

// Passes the digit count as a nested precision argument. 4272.0 with 0 decimals prints as 4272,
// and 1.085 with 4 prints as 1.0850.
std::string px(const Call& c, double v) { return fmt::format("{:.{}f}", v, c.ins->decimals); }

// Takes exactly three draws in a fixed order: direction, drift, step. Changing their number or
// order shifts every later draw, and so every later message.
Call make_call(const Instrument& ins, Dice& dice) {
  Call c{&ins, dice.below(2) == 0, 0, 0, 0, 0, 0, 0, 0};
  // The drift is −100 to 99 times five pips, so entries land up to about 500 pips from the typical
  // price. For GOLD (pip 1) that is 3772 to 4767.
  const double drift = (dice.below(200) - 100) * ins.pip * 5;
  c.entry = ins.price + drift;
  // s flips every offset for a sell, so the stop sits on the losing side and the targets on the
  // winning side in both directions.
  const double s = c.buy ? 1.0 : -1.0;
  // The step is 10 to 39 pips. A GOLD buy with entry 4272 and step 20 gives entry2 4262, sl 4232,
  // tp1 4292, tp2 4312, tp3 4332 and tp4 4372.
  const double step = ins.pip * (10 + dice.below(30));
  c.entry2 = c.entry - s * step / 2;
  c.sl = c.entry - s * step * 2;
  c.tp1 = c.entry + s * step;
  c.tp2 = c.entry + s * step * 2;
  c.tp3 = c.entry + s * step * 3;
  c.tp4 = c.entry + s * step * 5;
  return c;
}

std::string dir(const Call& c) { return c.buy ? "BUY" : "SELL"; }
std::string dir_lower(const Call& c) { return c.buy ? "buy" : "sell"; }

using Template = std::function<std::string(const Call&)>;

// Signal layouts as channels post them.
const std::vector<Template>& signal_templates() {
  // Built once on the first call and shared afterwards. build walks this list by position, so the
  // number of layouts sets how many signals each round yields and which instrument each layout
  // gets.
  static const std::vector<Template> templates = {
      // compact one-liners
      [](const Call& c) {
        return fmt::format("{} {} {} SL {} TP {}", c.ins->word, dir(c), px(c, c.entry), px(c, c.sl),
                           px(c, c.tp1));
      },
      [](const Call& c) {
        return fmt::format("{} {} now\nSL: {}\nTP1: {}\nTP2: {}", c.ins->word, dir_lower(c),
                           px(c, c.sl), px(c, c.tp1), px(c, c.tp2));
      },
      // branded post with emoji and arrows
      [](const Call& c) {
        return fmt::format(
            "\U0001F525\U0001F525 VIP SIGNAL \U0001F525\U0001F525\n\n{} {} {} \u2705\n\n"
            "\U0001F4CD Entry \u27A1\uFE0F {}\n\u274C SL \u2192 {}\n\U0001F3AF TP1 \u2192 {}\n"
            "\U0001F3AF TP2 \u2192 {}\n\U0001F3AF TP3 \u2192 {}\n\nUse proper risk management "
            "\U0001F64F",
            c.buy ? "\U0001F7E2" : "\U0001F534", c.ins->word, dir(c), px(c, c.entry), px(c, c.sl),
            px(c, c.tp1), px(c, c.tp2), px(c, c.tp3));
      },
      // zone with "@" and price-pair shorthand
      [](const Call& c) {
        const std::string lo = px(c, std::min(c.entry, c.entry2));
        std::string hi = px(c, std::max(c.entry, c.entry2));
        // Keeps only the last two characters of the higher price. A EURUSD buy with entry 1.0850
        // and step 20 pips has entry2 1.0840, so lo is 1.0840, hi becomes 50, and the zone reads
        // 1.0840/50.
        hi = hi.substr(hi.size() - 2);  // 1.0850/70, 4272/77, 4295/05
        return fmt::format("{} {} @ {}/{}\n\nSL {}\nTP {}\nTP {}\nTP OPEN", c.ins->word, dir(c), lo,
                           hi, px(c, c.sl), px(c, c.tp1), px(c, c.tp2));
      },
      // zone with a dash (en dash as typed on phones)
      [](const Call& c) {
        return fmt::format(
            "#{} {} ZONE {}\u2013{}\n\u26D4\uFE0F Stop loss: {}\n"
            "\u2705 Take profit 1: {}\n\u2705 Take profit 2: {}\n"
            "\u2705 Take profit 3: {}\n\u2705 Take profit 4: {}",
            c.ins->word, dir(c), px(c, c.entry), px(c, c.entry2), px(c, c.sl), px(c, c.tp1),
            px(c, c.tp2), px(c, c.tp3), px(c, c.tp4));
      },
      // TP list with numbering emoji (keycaps)
      [](const Call& c) {
        return fmt::format(
            "{} LIMIT {} {}\n\nTP 1\uFE0F\u20E3 {}\nTP 2\uFE0F\u20E3 {}\n"
            "TP 3\uFE0F\u20E3 {}\n\nSL \u2014 {}\nLot 0.05",
            dir(c), c.ins->word, px(c, c.entry), px(c, c.tp1), px(c, c.tp2), px(c, c.tp3),
            px(c, c.sl));
      },
      // flags, pair written mixed case, arrows everywhere
      [](const Call& c) {
        return fmt::format(
            "\U0001F1EA\U0001F1FA\U0001F1FA\U0001F1F8{}\u2197\uFE0F{}\u27A1\uFE0FNow"
            "\n\n\u2611\uFE0FAt \u27A1\uFE0F{}\n\u2796\u2796\u2796\u2796\u2796\n"
            "\u274CSl\u27A1\uFE0F{}\n\u2796\u2796\u2796\u2796\u2796\n"
            "\u2705Tp\u27A1\uFE0F{}",
            c.ins->word, dir(c), px(c, c.entry), px(c, c.sl), px(c, c.tp1));
      },
      // bracketed post with full-width colon
      [](const Call& c) {
        return fmt::format(
            "[ {} ] \u2757\uFE0F{}  \U0001F4AF\U0001F4AF\u2757\uFE0F\n\n"
            "\u203C\uFE0F  [entry point]\uFF1A [ {} ]\n\n"
            "\u2668\uFE0F  [stop loss]\uFF1A [ {} ]\n\n"
            "\u2705  [take profit]\uFF1A [ {} ]",
            c.ins->word, dir(c), px(c, c.entry), px(c, c.sl), px(c, c.tp1));
      },
      // market order with CMP and pips
      [](const Call& c) {
        return fmt::format(
            "{} {} FROM CMP {}\nSL = {} (40 pips)\nTP = {}\nTP = {}\n"
            "Risk 1% per trade",
            c.ins->word, dir(c), px(c, c.entry), px(c, c.sl), px(c, c.tp1), px(c, c.tp2));
      },
      // long post with analysis around the call
      [](const Call& c) {
        return fmt::format(
            "\U0001F4CA Daily outlook \U0001F4CA\n\nPrice rejected the weekly level and the H4 "
            "structure stays {}. We look for continuation after the London open.\n\n"
            "{} {} {}\nSL {}\nTP1 {}\nTP2 {}\nTP3 {}\n\nNot financial advice. Trade safe "
            "\U0001F91D",
            c.buy ? "bullish" : "bearish", c.ins->word, dir(c), px(c, c.entry), px(c, c.sl),
            px(c, c.tp1), px(c, c.tp2), px(c, c.tp3));
      },
      // sell/buy stop with minus sign and "entry" words
      [](const Call& c) {
        return fmt::format("{} STOP {}\nEntry: {}\nStoploss: {}\nTarget: {} \u2212 {}", dir(c),
                           c.ins->word, px(c, c.entry), px(c, c.sl), px(c, c.tp1), px(c, c.tp2));
      },
      // Arabic-Indic digits for the prices of a short call
      [](const Call& c) {
        auto arabic = [](std::string s) {
          std::string out;
          for (char ch : s) {
            if (ch >= '0' && ch <= '9') {
              // Moves each ASCII digit onto a run of ten consecutive code points starting at
              // 0x0660.
              const char32_t cp = 0x0660 + static_cast<char32_t>(ch - '0');
              // Two-byte UTF-8 encoding, valid because the code point lies between 0x80 and 0x7FF.
              // For '5' the code point is 0x0665, giving bytes 0xC0|0x19 = 0xD9 and 0x80|0x25 =
              // 0xA5.
              out += static_cast<char>(0xC0 | (cp >> 6));
              out += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (ch == '.') {
              // The decimal point is replaced as well, so no ASCII digit or point is left in a
              // converted price.
              out += "\u066B";
            } else {
              out += ch;
            }
          }
          return out;
        };
        // Only the three prices go through the conversion; the instrument word and the direction
        // stay ASCII.
        return fmt::format("{} {} {}\nSL {}\nTP {}", c.ins->word, dir(c), arabic(px(c, c.entry)),
                           arabic(px(c, c.sl)), arabic(px(c, c.tp1)));
      },
  };
  return templates;
}

// Management commands: the next step of a running trade.
const std::vector<Template>& command_templates() {
  // Templates that ignore their Call still receive one, so build makes the same draws for a
  // command whichever template is picked.
  static const std::vector<Template> templates = {
      [](const Call&) { return std::string("Move SL to entry"); },
      [](const Call&) { return std::string("TP1 hit \u2705\u2705 +40 pips"); },
      [](const Call&) { return std::string("close half and move stop loss to breakeven"); },
      [](const Call& c) { return fmt::format("SL to {}", px(c, c.entry)); },
      [](const Call& c) { return fmt::format("{} close now \U0001F4B0", c.ins->word); },
      [](const Call& c) { return fmt::format("Move TP2 to {}", px(c, c.tp3)); },
      [](const Call&) { return std::string("Close all trades now \u26A0\uFE0F"); },
      [](const Call&) { return std::string("TP3 SMASHED \U0001F680\U0001F680 +150 pips"); },
      [](const Call&) { return std::string("Set breakeven \U0001F512"); },
      [](const Call&) { return std::string("close 50% at TP1"); },
  };
  return templates;
}

// Chatter the parser has to reject.
const std::vector<std::string>& chatter() {
  // build cycles through these by round number. With 24 rounds and twelve texts, each appears
  // exactly twice.
  static const std::vector<std::string> texts = {
      "Good morning traders \u2600\uFE0F",
      "Market is very volatile today, be careful \u26A0\uFE0F",
      "\U0001F525\U0001F525\U0001F525",
      "Who is ready for NFP? \U0001F440",
      "Weekly result: +1250 pips \U0001F4B0\U0001F4B0 Join VIP now, link in bio",
      "Gold +20 pips running \u2705\U0001F680",
      "No trades today, waiting for CPI",
      "Congrats to everyone who followed \U0001F389",
      "\u274C",
      "Vẫn tp này nhé",
      "Promo: 50% off the VIP membership until Sunday! DM @admin",
      "Thank you for the profits sir \U0001F64F\U0001F64F",
  };
  return texts;
}

// ---- disguises -----------------------------------------------------------------------------

// Rewrites the ASCII letters (and digits) of `text`; other characters pass through.
std::string map_ascii(std::string_view text, const std::function<char32_t(char)>& f) {
  std::string out;
  // Only a hint: a mapped character can take more than two bytes, and the string grows past this
  // as needed.
  out.reserve(text.size() * 2);
  for (char ch : text) {
    // A byte at or above 0x80 belongs to a multi-byte UTF-8 sequence and is copied unchanged.
    // Emoji and accented letters already in the text therefore survive, and only single-byte
    // characters reach f.
    if (static_cast<unsigned char>(ch) >= 0x80) {
      out += ch;
      continue;
    }
    // Even characters that f returns as themselves go through append_utf8.
    append_utf8(out, f(ch));
  }
  return out;
}

// Replaces a fixed set of upper- and lower-case letters with other code points. Letters not
// listed, digits, spaces and newlines return their own value and come out unchanged.
std::string cyrillic(std::string_view text) {
  return map_ascii(text, [](char ch) -> char32_t {
    switch (ch) {
      case 'A':
        return 0x0410;
      case 'B':
        return 0x0412;
      case 'E':
        return 0x0415;
      case 'K':
        return 0x041A;
      case 'M':
        return 0x041C;
      case 'H':
        return 0x041D;
      case 'O':
        return 0x041E;
      case 'P':
        return 0x0420;
      case 'C':
        return 0x0421;
      case 'T':
        return 0x0422;
      case 'X':
        return 0x0425;
      case 'Y':
        return 0x0423;
      case 'a':
        return 0x0430;
      case 'e':
        return 0x0435;
      case 'o':
        return 0x043E;
      case 'p':
        return 0x0440;
      case 'c':
        return 0x0441;
      default:
        return static_cast<unsigned char>(ch);
    }
  });
}

std::string math_bold(std::string_view text) {
  return map_ascii(text, [](char ch) -> char32_t {
    // Letters and digits move by a constant offset per range; for example, 'C' becomes 0x1D400 +
    // 2. Each result needs four UTF-8 bytes, so every mapped character grows from one byte to
    // four.
    if (ch >= 'A' && ch <= 'Z') return 0x1D400 + static_cast<char32_t>(ch - 'A');
    if (ch >= 'a' && ch <= 'z') return 0x1D41A + static_cast<char32_t>(ch - 'a');
    if (ch >= '0' && ch <= '9') return 0x1D7CE + static_cast<char32_t>(ch - '0');
    return static_cast<unsigned char>(ch);
  });
}

std::string full_width(std::string_view text) {
  return map_ascii(text, [](char ch) -> char32_t {
    // Only printable non-space characters move, by 0xFEE0: 'A' (0x41) becomes 0xFF21 and '4'
    // (0x34) becomes 0xFF14. Space, newline and other controls stay, so line breaks are kept.
    if (ch > 0x20 && ch < 0x7F) return 0xFEE0 + static_cast<char32_t>(ch);
    return static_cast<unsigned char>(ch);
  });
}

std::string small_capitals(std::string_view text) {
  // Indexed by letter position, 0 for a or A up to 25. The entry at position 23 is a plain 'x', so
  // x remains an ASCII letter.
  static constexpr std::array<char32_t, 26> kSmall = {
      0x1D00, 0x0299, 0x1D04, 0x1D05, 0x1D07, 0xA730, 0x0262, 0x029C, 0x026A,
      0x1D0A, 0x1D0B, 0x029F, 0x1D0D, 0x0274, 0x1D0F, 0x1D18, 0x01EB, 0x0280,
      0xA731, 0x1D1B, 0x1D1C, 0x1D20, 0x1D21, 'x',    0x028F, 0x1D22};
  return map_ascii(text, [](char ch) -> char32_t {
    // Upper and lower case share one table, so case is lost. Digits and punctuation pass through
    // unchanged.
    if (ch >= 'A' && ch <= 'Z') return kSmall[static_cast<size_t>(ch - 'A')];
    if (ch >= 'a' && ch <= 'z') return kSmall[static_cast<size_t>(ch - 'a')];
    return static_cast<unsigned char>(ch);
  });
}

std::vector<std::string> build() {
  // The fixed seed, together with the fixed order of draws below, makes the corpus identical on
  // every run.
  Dice dice(0x51C7A1);
  std::vector<std::string> messages;
  const auto& signals = signal_templates();
  const auto& commands = command_templates();
  const auto& talk = chatter();
  // Plain function pointers to the four rewriters above; a draw below 4 picks one.
  const std::array<std::string (*)(std::string_view), 4> disguises = {cyrillic, math_bold,
                                                                      full_width, small_capitals};
  // Per round: every signal layout once, a few commands, one piece of chatter.
  for (int round = 0; round < 24; ++round) {
    // Each round yields 12 layouts, 4 commands and 1 piece of chatter: 17 messages, or 408 over 24
    // rounds.
    for (size_t t = 0; t < signals.size(); ++t) {
      // The instrument index is round×5 + layout×3, modulo 16. Because 3 and 16 share no factor,
      // the twelve layouts of one round get twelve different instruments; round 0 uses 0, 3, 6, 9,
      // 12, 15, 2, 5, 8, 11, 14, 1.
      const Instrument& ins =
          kInstruments[(static_cast<size_t>(round) * 5 + t * 3) % kInstruments.size()];
      std::string text = signals[t](make_call(ins, dice));
      // One signal in six is disguised, each disguise in turn.
      if (dice.below(6) == 0) text = disguises[static_cast<size_t>(dice.below(4))](text);
      messages.push_back(std::move(text));
    }
    for (int k = 0; k < 4; ++k) {
      const Instrument& ins = kInstruments[static_cast<size_t>(dice.below(16))];
      // The template index is drawn before make_call's three draws. Since C++17 the called
      // expression is evaluated before its argument, so this order of draws is fixed.
      std::string text =
          commands[static_cast<size_t>(dice.below(static_cast<int>(commands.size())))](
              make_call(ins, dice));
      // Commands are disguised less often than signals, at one in eight.
      if (dice.below(8) == 0) text = disguises[static_cast<size_t>(dice.below(4))](text);
      messages.push_back(std::move(text));
    }
    // Chatter is added as written: never disguised, and it draws nothing from the dice.
    messages.push_back(talk[static_cast<size_t>(round) % talk.size()]);
  }
  return messages;
}

}  // namespace

const std::vector<std::string>& bench_messages() {
  // Built on the first call and kept for the life of the program, so every benchmark reads the
  // same vector. Benchmarks that fetch it before their loop don't time the build.
  static const std::vector<std::string> messages = build();
  return messages;
}

}  // namespace qv::bench
