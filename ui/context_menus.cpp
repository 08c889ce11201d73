/*
 * Builds one shared popup menu and binds right-click and Ctrl+A on the Entry, TEntry and Text
 * classes to two registered commands. The entries are stored once here and rebuilt into the menu
 * at each popup. target_ records the clicked widget, so Cut, Copy, Paste and Select all act on it.
 */
#include "ui/context_menus.h"

namespace qv {

ContextMenus::ContextMenus(tk::Tk& tk, Commands& commands) : tk_(tk) {
  tk_.call({"menu", ".ctxmenu", "-tearoff", 0});
  const std::string popup = commands.add([this](const tk::Tk::Args& a) {
    // The binding passes %W %X %Y, so exactly three arguments are expected; any other count does
    // nothing.
    if (a.size() == 3) this->popup(a[0], a[1], a[2]);
  });
  const std::string all = commands.add([this](const tk::Tk::Args& a) {
    if (a.size() == 1) select_all(a[0]);
  });
  for (const char* cls : {"Entry", "TEntry", "Text"}) {
    // Fixed script text: our command names and Tk's % fields, nothing from outside.
    tk_.call({"bind", cls, "<Button-3>", popup + " %W %X %Y"});
    // The trailing break stops Tk from running the bindings of later tags for the same key press.
    tk_.call({"bind", cls, "<Control-a>", all + " %W; break"});
    tk_.call({"bind", cls, "<Control-A>", all + " %W; break"});
  }
  for (const char* label : {"Cut", "Copy", "Paste"}) {
    const std::string event = std::string("<<") + label + ">>";
    entries_.emplace_back(label, commands.add([this, event] {
      // Sends the virtual event to the clicked widget, so that widget's own class bindings do the
      // cut, copy or paste.
      tk_.try_call({"event", "generate", target_, event});
    }));
  }
  // An empty label marks the separator, which popup draws instead of a command.
  entries_.emplace_back("", "");
  entries_.emplace_back("Select all", commands.add([this] { select_all(target_); }));
}

void ContextMenus::popup(const std::string& widget, const std::string& x, const std::string& y) {
  target_ = widget;
  // The menu is emptied and refilled from entries_ each time it opens.
  tk_.call({".ctxmenu", "delete", 0, "end"});
  for (const auto& [label, cmd] : entries_) {
    if (label.empty()) {
      tk_.call({".ctxmenu", "add", "separator"});
    } else {
      tk_.call({".ctxmenu", "add", "command", "-label", label, "-command", cmd});
    }
  }
  // Focus moves to the clicked field before the menu opens, so the field the menu acts on is also
  // the focused one.
  tk_.try_call({"focus", widget});
  tk_.try_call({"tk_popup", ".ctxmenu", x, y});
  tk_.try_call({"grab", "release", ".ctxmenu"});
}

void ContextMenus::select_all(const std::string& widget) {
  const std::string cls = tk_.text({"winfo", "class", widget});
  // Text widgets select by tagging sel from 1.0 to end; entries set the selection range and move
  // the insert cursor to the end.
  if (cls == "Text") {
    tk_.try_call({widget, "tag", "add", "sel", "1.0", "end"});
  } else {
    tk_.try_call({widget, "selection", "range", 0, "end"});
    tk_.try_call({widget, "icursor", "end"});
  }
}

}  // namespace qv
