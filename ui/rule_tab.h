// A phrase tab, for close triggers or for ignores: a phrase entry, the saved phrases in a
// list, add and remove. A change is saved and published to the parser at once through the
// rule store; a parse already running keeps the set it took. GUI thread only.
#pragma once

#include <string>

#include "ui/tab_services.h"

namespace qv {

class RuleTab {
 public:
  // (Not IGNORE: Windows headers define that name as a macro.)
  enum class Kind { kTrigger, kIgnore };
  // Builds the tab of that kind into the frame `path`.
  RuleTab(TabServices& services, Kind kind, const std::string& path);
  RuleTab(const RuleTab&) = delete;
  RuleTab& operator=(const RuleTab&) = delete;

  // Adds the typed phrase; removes the phrase selected in the list.
  void add();
  void remove();

 private:
  void refresh();
  std::vector<std::string>& phrases(CustomRules& rules) const;

  TabServices& s_;
  Kind kind_;
  Commands commands_;
  std::string phrase_var_, count_var_, list_;
  MessageLine msg_;
};

}  // namespace qv
