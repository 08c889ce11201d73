/*
 * Runs the desktop's dialogs through Tk: each method builds one Tk command as an argument list,
 * runs it through tk_, and turns the answer text into a bool or an optional path. The question and
 * the choosers catch tk::TkError and answer "no" or "cancelled". Browser opening goes to
 * open_in_browser, and the time comes from the system clock.
 */
#include "ui/desktop.h"

#include <chrono>

#include "ui/tk.h"

namespace qv {

void TkDesktop::info(const std::string& parent, const std::string& title, const std::string& text) {
  // The result of try_call is not looked at, because an ok box has only one answer.
  tk_.try_call({"tk_messageBox", "-parent", parent, "-title", title, "-message", text, "-icon",
                "info", "-type", "ok"});
}

void TkDesktop::error(const std::string& parent, const std::string& title,
                      const std::string& text) {
  tk_.try_call({"tk_messageBox", "-parent", parent, "-title", title, "-message", text, "-icon",
                "error", "-type", "ok"});
}

bool TkDesktop::ask_yes_no(const std::string& parent, const std::string& title,
                           const std::string& text) {
  try {
    // Only the exact answer "yes" counts as yes, so any other text counts as no, as a Tk error
    // caught below does.
    return tk_.text({"tk_messageBox", "-parent", parent, "-title", title, "-message", text, "-icon",
                     "question", "-type", "yesno"}) == "yes";
  } catch (const tk::TkError&) {
    return false;
  }
}

std::optional<std::string> TkDesktop::choose_folder(const std::string& parent,
                                                    const std::string& initial) {
  std::string chosen;
  try {
    chosen = tk_.text({"tk_chooseDirectory", "-parent", parent, "-initialdir", initial});
  } catch (const tk::TkError&) {
    return std::nullopt;
  }
  // Tk answers a cancelled chooser with an empty string, so empty is reported as cancelled, as a
  // Tk error is.
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

std::optional<std::string> TkDesktop::choose_save_file(const std::string& parent,
                                                       const std::string& default_ext,
                                                       const std::string& initial_file,
                                                       const std::string& type_label,
                                                       const std::string& type_pattern) {
  std::string chosen;
  try {
    // -filetypes takes a list of {label pattern} pairs, and here the list holds exactly one pair.
    chosen = tk_.text({"tk_getSaveFile", "-parent", parent, "-defaultextension", default_ext,
                       "-initialfile", initial_file, "-filetypes",
                       tk::Obj::list({tk::Obj::list({type_label, type_pattern})})});
  } catch (const tk::TkError&) {
    return std::nullopt;
  }
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

bool TkDesktop::open_url(const std::string& url) { return open_in_browser(url); }

double TkDesktop::now() {
  using namespace std::chrono;
  // Seconds since the epoch as a double, with the fraction of a second kept.
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace qv
