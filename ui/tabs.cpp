// The notebook's tabs in their order on screen; MainWindow::build_tab makes each one's object.
#include "ui/tabs.h"

namespace qv {

const std::vector<TabEntry>& tab_entries() {
  static const std::vector<TabEntry> specs = {
      {"account", "  1. Telegram account  ", 16},
      {"providers", "  2. Signal providers  ", 12},
      {"test", "  3. Test a message  ", 12},
      {"custom_signals", "  Custom signals  ", 12},
      {"custom_triggers", "  Custom triggers  ", 14},
      {"custom_ignores", "  Custom ignores  ", 14},
      {"live", "  4. Live signals & log  ", 12},
      {"history", "  5. History  ", 10},
      {"manual", "  Send a signal  ", 14},
      {"profit", "  Performance  ", 12},
  };
  return specs;
}

}  // namespace qv
