// The notebook's tabs in their order on screen: each one's frame name, caption and padding.
// MainWindow builds one object per entry; the caption fitting and the screenshot tool walk
// the same list.
#pragma once

#include <vector>

namespace qv {

// One tab of the notebook: the last part of its frame's widget path, its caption, its padding.
struct TabEntry {
  const char* name;
  const char* caption;
  int padding;
};

// The tabs in notebook order.
const std::vector<TabEntry>& tab_entries();

}  // namespace qv
