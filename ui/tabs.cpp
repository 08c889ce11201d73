// The notebook's tabs in their order on screen. A tab still to be built is an empty frame with
// its caption; giving it content means pointing its row at its builder.
#include "ui/main_window.h"

namespace qv {

namespace {

template <void (MainWindow::*Build)(const std::string&)>
void build(MainWindow& app, const std::string& path) {
  (app.*Build)(path);
}

}  // namespace

const std::vector<TabEntry>& tab_entries() {
  static const std::vector<TabEntry> specs = {
      {"account", "  1. Telegram account  ", 16, &build<&MainWindow::build_account_tab>},
      {"providers", "  2. Signal providers  ", 12, &build<&MainWindow::build_providers_tab>},
      {"test", "  3. Test a message  ", 12, &build<&MainWindow::build_test_tab>},
      {"custom_signals", "  Custom signals  ", 12, &build<&MainWindow::build_custom_signal_tab>},
      {"custom_triggers", "  Custom triggers  ", 14, &build<&MainWindow::build_custom_trigger_tab>},
      {"custom_ignores", "  Custom ignores  ", 14, &build<&MainWindow::build_custom_ignore_tab>},
      {"live", "  4. Live signals & log  ", 12, &build<&MainWindow::build_live_tab>},
      {"history", "  5. History  ", 10, &build<&MainWindow::build_history_tab>},
      {"manual", "  Send a signal  ", 14, &build<&MainWindow::build_manual_tab>},
      {"profit", "  Performance  ", 12, &build<&MainWindow::build_profit_tab>},
  };
  return specs;
}

}  // namespace qv
