// A desktop for window tests: message boxes are recorded and answered from a script, the
// folder chooser and the browser are recorded, and the clock is whatever the test sets.
// Test-only.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/desktop.h"

namespace qv {

struct BoxShown {
  std::string kind;  // "info", "error" or "question"
  std::string parent;
  std::string title;
  std::string text;
};

class DesktopFake : public Desktop {
 public:
  std::vector<BoxShown> boxes;
  std::deque<bool> yes_no_answers;  // empty: "no"
  std::optional<std::string> folder_choice;
  std::vector<std::string> opened_urls;
  double clock = 1'750'000'000.0;

  void info(const std::string& parent, const std::string& title, const std::string& text) override {
    boxes.push_back({"info", parent, title, text});
  }
  void error(const std::string& parent, const std::string& title,
             const std::string& text) override {
    boxes.push_back({"error", parent, title, text});
  }
  bool ask_yes_no(const std::string& parent, const std::string& title,
                  const std::string& text) override {
    boxes.push_back({"question", parent, title, text});
    if (yes_no_answers.empty()) return false;
    const bool answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
  }
  std::optional<std::string> choose_folder(const std::string&, const std::string&) override {
    return folder_choice;
  }
  void open_url(const std::string& url) override { opened_urls.push_back(url); }
  double now() override { return clock; }
};

}  // namespace qv
