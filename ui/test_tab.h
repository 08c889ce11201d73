// The test tab: a pasted message run through the parser with the settings of a chosen
// provider (or none), showing what would be copied or why nothing would be. Touches no file,
// counter or history. GUI thread only.
#pragma once

#include <string>

#include "ui/tab_services.h"

namespace qv {

class TestTab {
 public:
  // Builds the tab into the frame `path`.
  TestTab(TabServices& services, const std::string& path);
  TestTab(const TestTab&) = delete;
  TestTab& operator=(const TestTab&) = delete;

  // Offers the configured providers (and the generic settings) to choose from.
  void show_providers();
  // Parses the message box and shows the result.
  void parse();

 private:
  TabServices& s_;
  Commands commands_;
};

}  // namespace qv
