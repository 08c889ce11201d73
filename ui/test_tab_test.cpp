/*
 * Window tests of the test tab, driven through its widgets as a user would: they set the provider
 * variable, replace the message text, invoke the Parse button, and compare the whole result. A
 * table-driven test covers trades, commands and rejections under three provider choices and checks
 * that nothing is numbered or written. The others check the prefilled sample and that a result
 * names the custom trigger or format added on another tab.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/main_window.h"
#include "ui/testing/window_fixture.h"
#include "ui/widgets.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using TestTab = WindowTest;

// These must match the paths the tab itself uses for its message and result boxes.
const std::string kIn = ".nb.test.in";
const std::string kOut = ".nb.test.out";

TEST_F(TestTab, ResultsForTradesCommandsAndRejections) {
  Settings s = defaults();
  // Lots of 0.1 replace the default 0.04 in the result for this provider.
  Provider gold = provider("a1", "Gold VIP", -1001);
  gold.lots = 0.1;
  Provider bare = provider("b2", "No default", -1002);
  // With no default symbol, a message naming no symbol is rejected under this provider.
  bare.default_symbol = "";
  s.providers = {gold, bare};
  // Saved before open, so the window starts with these providers in its chooser.
  save_config(s);
  open();
  EXPECT_EQ(var(vars::kTestProv), "(generic)");
  EXPECT_EQ(list_texts(tk_->call({".nb.test.row.prov", "cget", "-values"})),
            (std::vector<std::string>{"(generic)", "Gold VIP", "No default"}));

  struct Case {
    const char* provider;
    const char* text;  // nullptr: the sample the tab starts with
    const char* result;
  };
  // Worked readings: "ENTRY: 4272/77" becomes 4272 - 4277; "SELL EURUSD 1.0850" shows 1.085 -
  // 1.085; "NOW" with no price shows market.
  const Case cases[] = {
      {"(generic)", nullptr,
       "\u2714 VALID SIGNAL  (read by the built-in reader)\n"
       "  Symbol: XAUUSD   Direction: BUY   Lots: 0.04\n"
       "  Entry: 4272 - 4277\n"
       "  Stop loss: 4265\n"
       "  TP1: 4286\n  TP2: 4295\n  TP3: 4310\n  TP4: 4330"},
      {"Gold VIP", "SELL EURUSD 1.0850\nSL 1.0900\nTP 1.0800",
       "\u2714 VALID SIGNAL  (read by the built-in reader)\n"
       "  Symbol: EURUSD   Direction: SELL   Lots: 0.1\n"
       "  Entry: 1.085 - 1.085\n"
       "  Stop loss: 1.09\n"
       "  TP1: 1.08"},
      {"(generic)", "BUY XAUUSD NOW\nSL 4265\nTP 4290",
       "\u2714 VALID SIGNAL  (read by the built-in reader)\n"
       "  Symbol: XAUUSD   Direction: BUY   Lots: 0.04\n"
       "  Entry: market (no entry price)\n"
       "  Stop loss: 4265\n"
       "  TP1: 4290"},
      // A command shows what it does, with whichever values it carries.
      {"(generic)", "close XAUUSD",
       "\u2714 VALID COMMAND  (read by the built-in reader)\n"
       "  Action: close the open trades (CLOSE)\n"
       "  Symbol: XAUUSD"},
      {"No default", "close 30% now",
       "\u2714 VALID COMMAND  (read by the built-in reader)\n"
       "  Action: close part of the open trades (CLOSE_PARTIAL)\n"
       "  Symbol: every symbol (*)\n"
       "  Percentage to close: 30%\n"
       "  Stop loss to breakeven too: no"},
      {"(generic)", "TP2 hit, move SL to breakeven",
       "\u2714 VALID COMMAND  (read by the built-in reader)\n"
       "  Action: a take-profit level was reached (CLOSE_TP)\n"
       "  Symbol: XAUUSD\n"
       "  Level: TP2\n"
       "  Stop loss to breakeven too: yes"},
      {"(generic)", "Move TP to 4150.5",
       "\u2714 VALID COMMAND  (read by the built-in reader)\n"
       "  Action: move the take profit (MODIFY_TP)\n"
       "  Symbol: XAUUSD\n"
       "  New take profit: 4150.5"},
      {"(generic)", "good morning traders", "\u2716 NOT A SIGNAL - no BUY/SELL"},
      // No symbol in the text: the provider without a default symbol rejects it; "(generic)"
      // parses with the defaults, whose symbol is XAUUSD.
      {"No default", "BUY 4300\nSL 4290\nTP 4310",
       "\u2716 NOT A SIGNAL - no symbol and no default symbol set"},
  };
  // The cases run in order on one window, and a null text keeps whatever the box holds, so the
  // sample case must stay first.
  for (const Case& c : cases) {
    tk_->set_var(vars::kTestProv, c.provider);
    if (c.text != nullptr) {
      call({kIn, "delete", "1.0", "end"});
      call({kIn, "insert", "1.0", c.text});
    }
    call({".nb.test.row.parse", "invoke"});
    // "end-1c" leaves out the newline the text widget always keeps at its end.
    EXPECT_EQ(call({kOut, "get", "1.0", "end-1c"}), c.result) << c.text;
    EXPECT_EQ(call({kOut, "cget", "-state"}), "disabled");
  }
  // Nothing was numbered, written or recorded.
  EXPECT_EQ(state_->peek_next_uid(), 1);
  EXPECT_FALSE(fs::exists(paths_.history_path));
}

TEST_F(TestTab, TheSampleIsPrefilledLineByLine) {
  open();
  // The sample's own trailing newline stays: "end-1c" drops only the widget's extra one.
  EXPECT_EQ(
      call({kIn, "get", "1.0", "end-1c"}),
      "GOLD SIGNAL\nDIRECTION: BUY\nENTRY: 4272/77\nSTOP LOSS: 4265\n\nTAKE PROFIT:\n"
      " TP1 \u2192 4286\n TP2 \u2192 4295\n TP3 \u2192 4310\n TP4 \u21924330/50 (Optional)\n");
}

TEST_F(TestTab, ACustomTriggerNamesItself) {
  // The data folder exists before the window opens, so saving the new rule can succeed; a rule set
  // that cannot be written is not published and would not be parsed with.
  fs::create_directories(paths_.app_dir);
  open();
  tk_->set_var("qv_trigger_phrase", "wrap it up");
  call({".nb.custom_triggers.buttons.add", "invoke"});
  call({kIn, "delete", "1.0", "end"});
  call({kIn, "insert", "1.0", "Gold: wrap it up guys"});
  call({".nb.test.row.parse", "invoke"});
  // The phrase matches inside a longer line, and the symbol comes from the generic defaults.
  EXPECT_EQ(call({kOut, "get", "1.0", "end-1c"}),
            "\u2714 VALID COMMAND  (read with custom trigger: \"wrap it up\")\n"
            "  Action: close the open trades (CLOSE)\n"
            "  Symbol: XAUUSD");
}

TEST_F(TestTab, ACustomFormatNamesItself) {
  fs::create_directories(paths_.app_dir);
  open();
  // The braces are part of the name and appear in the result verbatim.
  tk_->set_var(vars::kFmtName, "Layout {A}");
  call({".nb.custom_signals.mid.left.text", "insert", "1.0",
        "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270"});
  call({".nb.custom_signals.buttons.add", "invoke"});
  call({kIn, "delete", "1.0", "end"});
  call({kIn, "insert", "1.0", "XAUUSD BUY 4301-4305\nSL 4290\nTP 4310\nTP 4320\nTP 4330"});
  call({".nb.test.row.parse", "invoke"});
  // "1.end" compares only the first line, which names the format.
  EXPECT_EQ(call({kOut, "get", "1.0", "1.end"}),
            "\u2714 VALID SIGNAL  (read with custom format: Layout {A})");
}

}  // namespace
}  // namespace qv
