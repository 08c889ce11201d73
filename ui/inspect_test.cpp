/*
 * Checks the test helpers that describe the window. widget_tree gives one JSON record per widget,
 * keyed here by path, holding the headings, tab captions, label text and colours as shown. The
 * picture saved by save_window_png must start with the PNG signature.
 */
#include "ui/testing/inspect.h"

#include <gtest/gtest.h>

#include "app/text.h"
#include "ui/testing/window_fixture.h"

namespace qv {
namespace {

using Inspect = WindowTest;

TEST_F(Inspect, TheWidgetTreeCarriesTheWindowsWordsButNoSecrets) {
  open();
  tk_->set_var(vars::kApiHash, "0123456789abcdef0123456789abcdef");
  // The later record wins if two share a path.
  std::map<std::string, Json> by_path;
  for (const Json& rec : widget_tree(*tk_)) by_path[rec["path"].get<std::string>()] = rec;
  EXPECT_EQ(by_path.at(MainWindow::kSignalTree)["headings"],
            Json::parse(R"(["Time","#","Provider","Symbol","Dir","Entry","SL","Take profits",
                           "Lots","EA status"])"));
  // The caption as shown: its outer blanks go when the window is too narrow for them.
  EXPECT_EQ(trimmed(by_path.at(MainWindow::kNotebook)["tabs"][6].get<std::string>()),
            "4. Live signals & log");
  EXPECT_EQ(by_path.at(MainWindow::kStatusLabel)["text"], "Not connected");
  EXPECT_EQ(by_path.at(MainWindow::kStatusLabel)["foreground"], "#b00");
  const std::string hash = by_path.at(".nb.account.keys.hash")["text"];
  // The shown hash must not contain the start of the entered value.
  EXPECT_EQ(hash.find("0123"), std::string::npos);
  // One bullet for each of the 32 characters entered; a bullet takes several bytes in UTF-8.
  EXPECT_EQ(hash.size(), 32 * std::string("\u2022").size());
}

TEST_F(Inspect, AWindowPictureIsAPng) {
  open();
  tk_->update();
  const auto png = dir_ / "window.png";
  save_window_png(*tk_, ".", png);
  // The eight-byte signature that every PNG file starts with.
  EXPECT_EQ(qv::read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace qv
