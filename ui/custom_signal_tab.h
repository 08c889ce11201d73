// The custom-signal tab: a message layout learned from one example. The numbers of the pasted
// example are found and given roles, the user corrects them, and the format is checked on its
// own example before it is saved with the rule set (and published to the parser at once).
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "parser/custom_format.h"
#include "ui/tab_services.h"

namespace qv {

class CustomSignalTab {
 public:
  // Builds the tab into the frame `path`, showing the saved formats.
  CustomSignalTab(TabServices& services, const std::string& path);
  CustomSignalTab(const CustomSignalTab&) = delete;
  CustomSignalTab& operator=(const CustomSignalTab&) = delete;

  // Offers "(all providers)" and the configured providers to choose from.
  void show_providers();
  // The buttons: find the example's numbers, give the selected ones a role, check and save
  // the format, remove or load the selected saved format.
  void detect();
  void set_role(NumberRole role);
  void add();
  void remove();
  void load();
  // Forgets the numbers found, so that the next add finds them anew.
  void clear_detected() { rows_.clear(); }

 private:
  void show_rows();
  void show_saved();

  TabServices& s_;
  Commands commands_;
  MessageLine msg_;
  std::vector<DetectedNumber> rows_;
};

}  // namespace qv
