// The notebook's tabs in their order on screen. A tab still to be built is an empty frame with
// its caption; giving it content means pointing its row at its builder.
#include "ui/app.h"

namespace qv {

namespace {

template <void (App::*Build)(const std::string&)>
void build(App& app, const std::string& path) {
  (app.*Build)(path);
}

}  // namespace

const std::vector<TabEntry>& tab_entries() {
  static const std::vector<TabEntry> specs = {
      {"account", "  1. Telegram account  ", 16, &build<&App::build_account_tab>},
      {"providers", "  2. Signal providers  ", 12, &build<&App::build_providers_tab>},
      {"test", "  3. Test a message  ", 12, &build<&App::build_test_tab>},
      {"custom_signals", "  Custom signals  ", 12, &build<&App::build_custom_signal_tab>},
      {"custom_triggers", "  Custom triggers  ", 14, &build<&App::build_custom_trigger_tab>},
      {"custom_ignores", "  Custom ignores  ", 14, &build<&App::build_custom_ignore_tab>},
      {"live", "  4. Live signals & log  ", 12, &build<&App::build_live_tab>},
      {"history", "  5. History  ", 10, &build<&App::build_history_tab>},
      {"manual", "  Send a signal  ", 14, &build<&App::build_manual_tab>},
      {"profit", "  Performance  ", 12, &build<&App::build_profit_tab>},
  };
  return specs;
}

}  // namespace qv
