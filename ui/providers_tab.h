// The providers tab: the list of signal sources, add / edit through ProviderDialog, enable,
// disable, remove, copy a chat id or EA name. A change is saved at once; the window hears of
// it (other tabs offer the providers) and restarts listening while it runs. GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/provider_dialog.h"
#include "ui/tab_services.h"

namespace qv {

class ProvidersTab {
 public:
  static constexpr const char* kProviderTree = ".nb.providers.tree";

  // Builds the tab into the frame `path`, listing the configured providers.
  ProvidersTab(TabServices& services, TabHost& host, const std::string& path);
  ProvidersTab(const ProvidersTab&) = delete;
  ProvidersTab& operator=(const ProvidersTab&) = delete;

  // Lists the configured providers again and tells the window they changed.
  void fill();
  // The buttons; each acts on the selected row and tells the user when none is selected.
  void add_provider();
  void edit_provider();
  void toggle_provider();
  void remove_provider();
  // What the two copy buttons put on the clipboard.
  enum class CopiedField { kChatId, kEaName };
  // The field of the selected provider to the clipboard.
  void copy_field(CopiedField field);
  // The open provider dialog, if any (tests drive it).
  ProviderDialog* dialog() { return dialog_.get(); }
  // Closes the dialog (the window is closing).
  void close_dialog() { dialog_.reset(); }

 private:
  // Opens ProviderDialog for `provider`, or for a new one.
  void open_dialog(std::optional<Provider> provider);
  // Index into the settings' providers of the selected row.
  std::optional<size_t> selected();
  // Stores a provider the dialog checked, replacing the one with its id.
  void save_provider(const Provider& p);
  // Tells the user when another provider reaches the expert advisor under p's name.
  void warn_same_ea_name(const Provider& p);
  // Saves the settings, lists the providers again and restarts listening while it runs.
  void changed();

  TabServices& s_;
  TabHost& host_;
  Commands commands_;
  std::shared_ptr<ProviderDialog> dialog_;
};

}  // namespace qv
