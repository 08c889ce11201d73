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
  std::vector<std::string> folder_starts;  // where each folder chooser opened
  std::vector<std::string> opened_urls;
  bool has_browser = true;  // false: opening a link fails
  // What the save dialog answers, and what it was asked: default extension, initial file name,
  // type label, type pattern.
  std::optional<std::string> save_choice;
  std::vector<std::vector<std::string>> save_questions;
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
  std::optional<std::string> choose_folder(const std::string&,
                                           const std::string& initial) override {
    folder_starts.push_back(initial);
    return folder_choice;
  }
  std::optional<std::string> choose_save_file(const std::string&, const std::string& ext,
                                              const std::string& initial, const std::string& label,
                                              const std::string& pattern) override {
    save_questions.push_back({ext, initial, label, pattern});
    return save_choice;
  }
  bool open_url(const std::string& url) override {
    if (!has_browser) return false;
    opened_urls.push_back(url);
    return true;
  }
  double now() override { return clock; }
};

}  // namespace qv
