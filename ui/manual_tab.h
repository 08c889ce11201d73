// The manual tab: a signal or command typed by the user and sent as if a provider had posted
// it, through the worker's copy step: numbered from the persistent counter shared with the
// Telegram pipeline, written as a signal file, recorded in the history, logged
// and shown in the live list. GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "ui/tab_services.h"

namespace qv {

class ManualTab {
 public:
  // Builds the tab into the frame `path`.
  ManualTab(TabServices& services, TabHost& host, const std::string& path);
  ManualTab(const ManualTab&) = delete;
  ManualTab& operator=(const ManualTab&) = delete;

  // Offers the configured providers; the first is chosen while none is.
  void show_providers();
  // Says what the message would send; sends it.
  void preview();
  void send();

 private:
  // The chosen provider's settings, if it is still configured.
  std::optional<Provider> chosen_provider() const;

  TabServices& s_;
  TabHost& host_;
  Commands commands_;
};

}  // namespace qv
