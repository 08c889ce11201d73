// Text typed or pasted into the window reaches the parser and the files as the UTF-8 it was,
// characters beyond U+FFFF included (emoji, mathematical letters), and comes back after a
// restart as it was saved.
#include <gtest/gtest.h>

#include "app/testing/temp_dir.h"
#include "ui/main_window.h"
#include "ui/provider_dialog.h"
#include "ui/testing/typed_text.h"
#include "ui/testing/window_fixture.h"
#include "ui/widgets.h"

namespace qv {
namespace {

using UnicodeInput = WindowTest;

// Mathematical bold, as signal channels write it.
const std::string kBoldSignal =
    "\U0001D406\U0001D40E\U0001D40B\U0001D403 \U0001D401\U0001D414\U0001D418 "
    "\U0001D7D2\U0001D7D0\U0001D7D5\U0001D7D0 / \U0001D412\U0001D40B "
    "\U0001D7D2\U0001D7D0\U0001D7D4\U0001D7D0 / \U0001D413\U0001D40F "
    "\U0001D7D2\U0001D7D0\U0001D7D7\U0001D7CE";
const std::string kFire = "\U0001F525";
const std::string kArabic = "\u0630\u0647\u0628 \u0634\u0631\u0627\u0621";

TEST_F(UnicodeInput, TheParserReadsWhatWasTyped) {
  open();
  type_into(*tk_, ".nb.test.in", kBoldSignal);
  call({".nb.test.row.parse", "invoke"});
  const std::string result = whole_text(*tk_, ".nb.test.out");
  EXPECT_TRUE(result.starts_with("\u2714 VALID SIGNAL")) << result;
  EXPECT_NE(result.find("Symbol: XAUUSD   Direction: BUY"), std::string::npos) << result;

  type_into(*tk_, ".nb.manual.in", kBoldSignal);
  call({".nb.manual.bar.preview", "invoke"});
  EXPECT_TRUE(var(vars::kManualMsg).starts_with("Will send: ")) << var(vars::kManualMsg);

  type_into(*tk_, ".nb.custom_signals.mid.left.text", kBoldSignal);
  call({".nb.custom_signals.buttons.detect", "invoke"});
  EXPECT_EQ(children(".nb.custom_signals.mid.right.treef.tree").size(), 3u) << var(vars::kFmtMsg);
}

TEST_F(UnicodeInput, SavedTextComesBackAfterARestart) {
  open();
  sign_in_as("me");
  // A provider named with an emoji.
  app_->providers().add_provider();
  ProviderDialog* d = app_->providers().dialog();
  type_into(*tk_, d->path() + ".f.e_name", kFire + " vip zone");
  d->set_chat(-1001, "VIP");
  call({d->path() + ".f.buttons.save", "invoke"});
  // A custom format whose name and example hold an emoji.
  const std::string sample = kFire + " XAUUSD SELL 4301\nSL 4312\nTP 4295";
  type_into(*tk_, ".nb.custom_signals.row.name", kFire + " gold");
  type_into(*tk_, ".nb.custom_signals.mid.left.text", sample);
  call({".nb.custom_signals.buttons.add", "invoke"});
  // An output folder with Arabic in its name.
  type_into(*tk_, ".nb.account.mt.out", "/srv/" + kArabic);
  app_->account().store_settings();

  app_.reset();
  tk_.reset();
  open();
  EXPECT_EQ(app_->settings().providers.at(0).name, kFire + " vip zone");
  EXPECT_EQ(row(MainWindow::kProviderTree, app_->settings().providers[0].id)[1],
            kFire + " vip zone");
  EXPECT_EQ(var(vars::kOut), "/srv/" + kArabic);
  const std::string list = ".nb.custom_signals.listf.tree";
  ASSERT_EQ(children(list).size(), 1u);
  EXPECT_EQ(row(list, "0")[0], kFire + " gold");
  call({list, "selection", "set", "0"});
  call({".nb.custom_signals.buttons2.load", "invoke"});
  EXPECT_EQ(whole_text(*tk_, ".nb.custom_signals.mid.left.text"), sample);
  EXPECT_EQ(read_file(paths_.custom_path).find("\xEF\xBF\xBD"), std::string::npos);
}

// A phrase is compared with the folded message, which is plain ASCII: one that cannot survive
// folding is refused, and the refusal quotes it as typed.
TEST_F(UnicodeInput, PhrasesThatCanNeverMatchAreRefused) {
  open();
  for (const char* kind : {"trigger", "ignore"}) {
    const std::string tab = std::string(".nb.custom_") + kind + "s";
    const std::string msg_var = std::string("qv_") + kind + "_msg";
    for (const std::string& phrase : {kArabic, kFire + " vip zone", std::string("caf\u00e9")}) {
      type_into(*tk_, tab + ".row.entry", phrase);
      call({tab + ".buttons.add", "invoke"});
      EXPECT_TRUE(var(msg_var).starts_with("Not added: \"" + phrase + "\" can never match."))
          << var(msg_var);
      EXPECT_EQ(call({tab + ".listf.list", "size"}), "0");
    }
    type_into(*tk_, tab + ".row.entry", "wrap it up");
    call({tab + ".buttons.add", "invoke"});
    EXPECT_EQ(var(msg_var), "Added: \"wrap it up\"");
  }
}

}  // namespace
}  // namespace qv
