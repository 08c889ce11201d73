#include "ui/tk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/environment.h"
#include "ui/testing/typed_text.h"

namespace qv::tk {
namespace {

using namespace std::chrono_literals;

TEST(Tk, WordsStayWordsWhateverTheyHold) {
  Tk tk;
  const std::string path =
      path_to_utf8(std::filesystem::temp_directory_path() / "qv_tk_injection_probe");
  std::filesystem::remove(utf8_to_path(path));
  // Each text is one word of the command: no substitution, no evaluation, no list splitting.
  for (const std::string& text : {"[exec touch " + path + "]", std::string("{"),
                                  std::string("$env(HOME)"), std::string("a\\nb \"c\" }")}) {
    tk.call({"ttk::label", ".l", "-text", text});
    EXPECT_EQ(tk.text({".l", "cget", "-text"}), text);
    tk.call({"destroy", ".l"});
    tk.call({"ttk::treeview", ".t", "-columns", Obj::list({"a", "b"})});
    tk.call({".t", "insert", "", "end", "-id", "r", "-values", Obj::list({text, "x"})});
    const Obj values = tk.call({".t", "item", "r", "-values"});
    EXPECT_EQ(tk.text({"lindex", values, 0}), text);
    tk.call({"destroy", ".t"});
  }
  EXPECT_FALSE(std::filesystem::exists(utf8_to_path(path)));
}

TEST(Tk, FailedCallThrowsWithTheInterpretersMessage) {
  Tk tk;
  EXPECT_THROW(tk.call({"no_such_command"}), TkError);
  try {
    tk.call({"ttk::label", ".l", "-nosuchoption", 1});
  } catch (const TkError& e) {
    EXPECT_NE(std::string(e.what()).find("nosuchoption"), std::string::npos);
  }
  EXPECT_FALSE(tk.try_call({"no_such_command"}));
}

TEST(Tk, CommandsReceiveTheirWordsAndDisappearWithTheirHandle) {
  Tk tk;
  std::vector<std::string> seen;
  {
    Command cmd = tk.command([&](const Tk::Args& args) { seen = args; });
    tk.call({cmd.name(), "one", "two [x]"});
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two [x]"}));
    // A button press runs the command as Tk would.
    tk.call({"ttk::button", ".b", "-command", Obj::list({cmd.name(), "pressed"})});
    tk.call({".b", "invoke"});
    EXPECT_EQ(seen, (std::vector<std::string>{"pressed"}));
  }
  EXPECT_THROW(tk.call({".b", "invoke"}), TkError);
}

TEST(Tk, ExceptionsOfCallbacksGoToTheErrorSink) {
  Tk tk;
  std::vector<std::string> errors;
  tk.set_error_sink([&](const std::string& what) { errors.push_back(what); });
  Command cmd = tk.command([](const Tk::Args&) { throw std::runtime_error("boom"); });
  EXPECT_NO_THROW(tk.call({cmd.name()}));
  tk.after(0ms, [] { throw std::runtime_error("timer boom"); });
  tk.update();
  EXPECT_EQ(errors, (std::vector<std::string>{"boom", "timer boom"}));
}

TEST(Tk, TimersRunInOrderAndCanBeCancelled) {
  Tk tk;
  std::vector<int> fired;
  tk.after(1ms, [&] { fired.push_back(1); });
  const auto id = tk.after(1ms, [&] { fired.push_back(2); });
  tk.after(2ms, [&] { fired.push_back(3); });
  tk.cancel(id);
  std::this_thread::sleep_for(5ms);
  tk.update();
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
}

TEST(Tk, PostsFromOtherThreadsRunOnTheGuiThreadInOrder) {
  Tk tk;
  const auto gui = std::this_thread::get_id();
  std::vector<int> order;
  bool all_on_gui = true;
  Poster poster = tk.poster();
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) {
      poster.post([&, i] {
        order.push_back(i);
        all_on_gui = all_on_gui && std::this_thread::get_id() == gui;
      });
    }
  });
  other.join();
  for (int spins = 0; spins < 100 && order.size() < 100; ++spins) tk.do_one_event();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(all_on_gui);
}

// Neither a post still queued when the interpreter goes nor one made afterwards runs: the
// thread's event queue outlives the interpreter, and the next interpreter on the thread
// handles it. A post made afterwards keeps nothing of its work.
TEST(Tk, PostsAfterTheInterpreterIsGoneAreDropped) {
  for (const bool queued_at_deletion : {true, false}) {
    SCOPED_TRACE(queued_at_deletion ? "a post queued at deletion" : "nothing queued at deletion");
    int runs = 0;
    Poster poster;
    {
      Tk tk;
      poster = tk.poster();
      if (queued_at_deletion) poster.post([&runs] { ++runs; });
    }
    auto work = std::make_shared<int>(0);
    const std::weak_ptr<int> work_alive = work;
    poster.post([&runs, work = std::move(work)] { ++runs; });
    EXPECT_TRUE(work_alive.expired());
    Tk next;
    next.update();
    EXPECT_EQ(runs, 0);
  }
}

// Other X clients cannot reach the interpreter: no `send`, and no entry on the display's list
// of interpreters that `send` would look the program up in.
TEST(Tk, NoOneOnTheDisplayCanSendScripts) {
  Tk tk({"quorvane", "Quorvane"});
  EXPECT_EQ(tk.text({"info", "commands", "send"}), "");
  EXPECT_EQ(tk.text({"winfo", "class", "."}), "Quorvane");
  const std::string name = tk.text({"tk", "appname"});
  EXPECT_EQ(tk.text({"lsearch", "-exact", tk.call({"winfo", "interps"}), name}), "-1");
}

TEST(Tk, VariablesCarryTextBothWays) {
  Tk tk;
  tk.set_var("qv_v", "[x] {y}");
  tk.call({"ttk::entry", ".e", "-textvariable", "qv_v"});
  EXPECT_EQ(tk.text({".e", "get"}), "[x] {y}");
  tk.call({".e", "insert", "end", "!"});
  EXPECT_EQ(tk.get_var("qv_v"), "[x] {y}!");
}

// Characters beyond U+FFFF are kept by Tcl as surrogate pairs, which are not UTF-8: every
// road text takes out of a widget must give back the UTF-8 that was typed.
TEST(Tk, TextBeyondTheBasicPlaneSurvivesEveryWidget) {
  Tk tk;
  const std::string texts[] = {
      "\U0001F525 vip zone",
      "\U0001D406\U0001D40E\U0001D40B\U0001D403 \U0001D401\U0001D414\U0001D418 \U0001D7D2",
      "\u0630\u0647\u0628 \u0634\u0631\u0627\u0621",
      std::string("nul\0inside", 10),
      "\U0001F525\nline two \u2192 \U0001F680",
  };
  tk.call({"ttk::entry", ".e", "-textvariable", "qv_e"});
  tk.call({"text", ".t"});
  tk.call({"listbox", ".l"});
  tk.call({"ttk::combobox", ".c", "-textvariable", "qv_c"});
  tk.call({"ttk::treeview", ".tv", "-columns", Obj::list({"a"})});
  std::vector<std::string> words;
  Command echo = tk.command([&](const Tk::Args& args) { words = args; });
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Typed into an entry and a text box; read through the widget and its variable.
    type_into(tk, ".e", text);
    EXPECT_EQ(tk.get_var("qv_e"), text);
    EXPECT_EQ(tk.text({".e", "get"}), text);
    type_into(tk, ".t", text);
    EXPECT_EQ(tk.text({".t", "get", "1.0", "end-1c"}), text);
    // Handed to a C++ command by Tcl.
    tk.call({echo.name(), tk.call({".t", "get", "1.0", "end-1c"})});
    EXPECT_EQ(words, (std::vector<std::string>{text}));

    // Given by us and read back.
    tk.set_var("qv_e", text);
    EXPECT_EQ(tk.text({".e", "get"}), text);
    tk.call({".l", "delete", 0, "end"});
    tk.call({".l", "insert", "end", text});
    EXPECT_EQ(tk.text({".l", "get", 0}), text);
    tk.call({".c", "configure", "-values", Obj::list(std::vector<std::string>{text})});
    tk.call({".c", "current", 0});
    EXPECT_EQ(tk.get_var("qv_c"), text);
    tk.call({".tv", "delete", tk.call({".tv", "children", ""})});
    tk.call({".tv", "insert", "", "end", "-id", "r", "-values", Obj::list({text})});
    EXPECT_EQ(tk.text({"lindex", tk.call({".tv", "item", "r", "-values"}), 0}), text);
  }
  EXPECT_EQ(to_utf8("\xED\xA0\xBD\xED\xB4\xA5"), "\U0001F525");
}

}  // namespace
}  // namespace qv::tk
