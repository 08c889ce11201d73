// The window at its minimum size: every control of every tab shows whole inside the window,
// every caption can be read, and a long message line moves no control away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/main_window.h"
#include "ui/testing/window_fixture.h"
#include "ui/widgets.h"

namespace qv {
namespace {

struct Box {
  int x, y, w, h;
};

class LayoutTest : public WindowTest {
 protected:
  int num(std::initializer_list<tk::Obj> words) { return std::stoi(call(words)); }
  Box box(const std::string& w) {
    return {num({"winfo", "rootx", w}), num({"winfo", "rooty", w}), num({"winfo", "width", w}),
            num({"winfo", "height", w})};
  }
  void resize(int width, int height) {
    call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height)});
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      tk_->update();
      call({"update", "idletasks"});
    }
  }
  // Every widget under `root` a user acts on or reads, with its class.
  std::vector<std::pair<std::string, std::string>> controls(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& child : list_texts(tk_->call({"winfo", "children", root}))) {
      const std::string cls = call({"winfo", "class", child});
      if (cls == "TButton" || cls == "TEntry" || cls == "TCombobox" || cls == "TCheckbutton" ||
          cls == "Text" || cls == "Treeview" || cls == "Listbox" || cls == "TLabel") {
        out.emplace_back(child, cls);
      }
      for (auto& c : controls(child)) out.push_back(std::move(c));
    }
    return out;
  }
  // Whether `w` shows whole inside the main window: mapped, not squeezed below what it asks
  // for (a label that wraps or a message line may be narrower), and within the window's edges.
  void expect_reachable(const std::string& w, const std::string& cls, int list_height = 60) {
    SCOPED_TRACE(w);
    ASSERT_EQ(call({"winfo", "ismapped", w}), "1");
    const Box window = box(".");
    const Box b = box(w);
    EXPECT_GE(b.x, window.x);
    EXPECT_GE(b.y, window.y);
    EXPECT_LE(b.x + b.w, window.x + window.w);
    EXPECT_LE(b.y + b.h, window.y + window.h);
    const bool wraps = cls == "TLabel" && (call({w, "cget", "-wraplength"}) != "0" ||
                                           call({w, "cget", "-width"}) != "");
    if (cls == "TButton" || cls == "TCheckbutton" || (cls == "TLabel" && !wraps)) {
      EXPECT_GE(b.w, num({"winfo", "reqwidth", w}));
      EXPECT_GE(b.h, num({"winfo", "reqheight", w}));
    } else if (cls == "TEntry" || cls == "TCombobox") {
      // A field may be narrower than asked for (its text scrolls), never too narrow to use.
      EXPECT_GE(b.w, std::min(100, num({"winfo", "reqwidth", w})));
      EXPECT_GE(b.h, num({"winfo", "reqheight", w}));
    } else if (cls == "Text" || cls == "Treeview" || cls == "Listbox") {
      EXPECT_GE(b.h, list_height) << "too little of the list or text shows";
    }
    if (cls == "Treeview") expect_headings_whole(w);
  }
  // Every column of a tree view is at least as wide as its heading.
  void expect_headings_whole(const std::string& tree) {
    std::string font = call({"ttk::style", "lookup", "Heading", "-font"});
    if (font.empty()) font = "TkHeadingFont";
    for (const std::string& column : list_texts(tk_->call({tree, "cget", "-columns"}))) {
      const std::string heading = call({tree, "heading", column, "-text"});
      EXPECT_GE(num({tree, "column", column, "-width"}), num({"font", "measure", font, heading}))
          << tree << " column '" << heading << "'";
    }
  }
  // Every tab caption is drawn at least as wide as its text.
  void expect_captions_readable() {
    const std::string nb = MainWindow::kNotebook;
    const Box b = box(nb);
    std::vector<int> extent(static_cast<size_t>(num({nb, "index", "end"})), 0);
    for (int x = 0; x < b.w; ++x) {
      const std::string tab = call({nb, "identify", "tab", x, 10});
      if (!tab.empty()) ++extent[static_cast<size_t>(std::stoi(tab))];
    }
    std::string font = call({"ttk::style", "lookup", "TNotebook.Tab", "-font"});
    if (font.empty()) font = "TkDefaultFont";
    for (size_t i = 0; i < extent.size(); ++i) {
      const std::string text = call({nb, "tab", static_cast<int>(i), "-text"});
      const int wanted = num({"font", "measure", font, text});
      EXPECT_GE(extent[i], wanted) << "tab " << i << " '" << text << "'";
    }
  }
  // Every control of every tab and of the status bar shows whole at the window's size now.
  void expect_every_tab_whole(int list_height = 60) {
    const int tabs = num({MainWindow::kNotebook, "index", "end"});
    for (int i = 0; i < tabs; ++i) {
      call({MainWindow::kNotebook, "select", i});
      settle();
      const std::string tab = call({MainWindow::kNotebook, "select"});
      for (const auto& [w, cls] : controls(tab)) expect_reachable(w, cls, list_height);
    }
    for (const auto& [w, cls] : controls(".status")) expect_reachable(w, cls);
  }
  void open_with_rows() {
    Settings s = defaults();
    s.providers.push_back(provider("aaaa0001", "Gold Signals Pro", -1001));
    s.providers.push_back(provider("aaaa0002", "FX Daily", -1002));
    save_config(s);
    open();
  }
};

TEST_F(LayoutTest, EveryControlShowsWholeAtTheMinimumAndDefaultSizes) {
  open_with_rows();
  for (const auto& [width, height] : {std::pair{1100, 640}, std::pair{1320, 780}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    resize(width, height);
    expect_captions_readable();
    expect_every_tab_whole();
  }
}

// On a scaled screen (Windows at 125, 150 or 200 %: the fonts grow with it) the window's
// default and minimum sizes grow alike, and at that minimum every tab still shows whole.
class ScaledLayoutTest : public LayoutTest, public ::testing::WithParamInterface<double> {};

TEST_P(ScaledLayoutTest, SizesFollowTheScreensScaling) {
  screen_scale_ = GetParam();
  const auto at_scale = [&](int px) { return static_cast<int>(std::lround(px * GetParam())); };
  open_with_rows();
  settle();
  const int screen_w = num({"winfo", "screenwidth", "."});
  if (at_scale(1100) > screen_w || at_scale(640) > num({"winfo", "screenheight", "."})) {
    GTEST_SKIP() << "the screen is too small for this scaling";
  }
  EXPECT_EQ(call({"wm", "minsize", "."}),
            std::to_string(at_scale(1100)) + " " + std::to_string(at_scale(640)));
  EXPECT_EQ(num({"winfo", "width", "."}), std::min(at_scale(1320), screen_w));
  // Tree rows fit their text.
  EXPECT_GT(num({"ttk::style", "lookup", "Treeview", "-rowheight"}),
            num({"font", "metrics", "TkDefaultFont", "-linespace"}));
  resize(at_scale(1100), at_scale(640));
  expect_captions_readable();
  expect_every_tab_whole(at_scale(60));
}

INSTANTIATE_TEST_SUITE_P(Percent, ScaledLayoutTest, ::testing::Values(1.0, 1.25, 1.5, 2.0),
                         [](const auto& info) {
                           return std::to_string(static_cast<int>(info.param * 100));
                         });

// A message line takes the room left beside its buttons and wraps there.
TEST_F(LayoutTest, LongMessagesWrapWithoutMovingControls) {
  open_with_rows();
  resize(1100, 640);
  const std::string name(500, 'N');
  tk_->set_var(vars::kManualMsg, "Sent #12 as " + name + ".");
  tk_->set_var(vars::kFmtMsg, "Not saved: " + name);
  tk_->set_var("qv_trigger_msg", "Not added: \"" + name + "\" can never match.");
  tk_->set_var(vars::kStatus, "Connected - not copying " + name);
  settle();
  for (const char* tab : {".nb.manual", ".nb.custom_signals", ".nb.custom_triggers"}) {
    call({MainWindow::kNotebook, "select", tab});
    settle();
    // A wrapped message takes lines from the text boxes and lists of its tab, never all.
    for (const auto& [w, cls] : controls(tab)) expect_reachable(w, cls, 30);
  }
  expect_reachable(MainWindow::kStartButton, "TButton");
}

// The test tab's result of the default sample has eight lines; all can be scrolled to.
TEST_F(LayoutTest, TheTestResultScrolls) {
  open();
  call({".nb.test.row.parse", "invoke"});
  EXPECT_EQ(call({".nb.test.out", "count", "-lines", "1.0", "end-1c"}), "7");  // eight lines
  EXPECT_EQ(call({"winfo", "class",
                  call({".nb.test.out", "cget", "-yscrollcommand"})
                      .substr(0, call({".nb.test.out", "cget", "-yscrollcommand"}).find(' '))}),
            "TScrollbar");
}

}  // namespace
}  // namespace qv
