// The right-click menu (Cut, Copy, Paste, Select all) and Ctrl+A of every entry and text field
// of the window, bound once on their widget classes so that fields made later have them too.
// GUI thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/tab_services.h"
#include "ui/tk.h"

namespace qv {

class ContextMenus {
 public:
  // Creates the menu and the bindings. Its commands go into `commands`, which the window
  // owns beside this object: both go when the window goes.
  ContextMenus(tk::Tk& tk, Commands& commands);
  ContextMenus(const ContextMenus&) = delete;
  ContextMenus& operator=(const ContextMenus&) = delete;

 private:
  void popup(const std::string& widget, const std::string& x, const std::string& y);
  void select_all(const std::string& widget);

  tk::Tk& tk_;
  // The widget the menu was opened on.
  std::string target_;
  // The menu's entries: label and command name ("" for the separator).
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace qv
