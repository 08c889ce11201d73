// The window's log: each line stamped with the local date and time, appended to that day's
// file in logs/ (created owner-only) and, once the window has its log pane, shown there too.
// The pane keeps its newest lines; old daily files are pruned at start. GUI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/desktop.h"
#include "ui/tk.h"

namespace qv {

class WindowLog {
 public:
  WindowLog(tk::Tk& tk, Desktop& desktop, std::filesystem::path log_dir)
      : tk_(tk), desktop_(desktop), log_dir_(std::move(log_dir)) {}
  ~WindowLog();
  WindowLog(const WindowLog&) = delete;
  WindowLog& operator=(const WindowLog&) = delete;

  // Writes `message` as one line (control characters cannot break it into several).
  void write(const std::string& message);
  // Lines go to the text widget `pane` from now on too; "" stops that (the window closed).
  void show_in(std::string pane);
  // Creates logs/ owner-only, or closes it again to others, now: the Telegram library writes
  // its own log there and would otherwise create it open to everyone. Failures are silent
  // (a line that cannot be written stays in the pane).
  void prepare_folder();
  // Removes daily files older than kLogKeepDays.
  void prune();

 private:
  tk::Tk& tk_;
  Desktop& desktop_;
  std::filesystem::path log_dir_;
  std::string pane_;
  bool dir_ready_ = false;
  bool scroll_pending_ = false;
  std::uint64_t scroll_timer_ = 0;
};

}  // namespace qv
