#include "ui/window_log.h"

#include <chrono>
#include <system_error>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "copier/message_text.h"
#include "history/history.h"

namespace qv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

WindowLog::~WindowLog() { tk_.cancel(scroll_timer_); }

void WindowLog::show_in(std::string pane) {
  pane_ = std::move(pane);
  if (pane_.empty()) {
    tk_.cancel(scroll_timer_);
    scroll_pending_ = false;
  }
}

void WindowLog::write(const std::string& message) {
  const LocalDateTime now = local_reading(desktop_.now());
  const std::string date = local_date_text(now);
  // A control character in a name or symbol must not break the line into forged ones.
  const std::string line = date + " " + local_time_text(now) + "  " + log_line_text(message) + "\n";
  if (!dir_ready_) prepare_folder();
  try {
    append_to_file(log_dir_ / (date + ".log"), line);
  } catch (const std::exception&) {
    // A failure to write leaves the line in the pane only.
  }
  if (pane_.empty()) return;
  tk_.call({pane_, "configure", "-state", "normal"});
  tk_.call({pane_, "insert", "end", line});
  const std::string last = tk_.text({pane_, "index", "end-1c"});
  if (std::stol(last.substr(0, last.find('.'))) > 3000) {
    tk_.call({pane_, "delete", "1.0", "500.0"});
  }
  tk_.call({pane_, "configure", "-state", "disabled"});
  // Scrolling lays the pane out again: once per burst of lines is enough.
  if (!scroll_pending_) {
    scroll_pending_ = true;
    scroll_timer_ = tk_.after(0ms, [this] {
      scroll_pending_ = false;
      if (!pane_.empty()) tk_.try_call({pane_, "see", "end"});
    });
  }
}

void WindowLog::prepare_folder() {
  try {
    create_owner_only_folder(log_dir_);
    dir_ready_ = true;
  } catch (const std::exception&) {
    // Tried again with the next line.
  }
}

void WindowLog::prune() {
  const double cutoff = desktop_.now() - kLogKeepDays * 86400.0;
  std::error_code ec;
  fs::directory_iterator it(log_dir_, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const fs::path& p = entry.path();
    if (p.extension() != ".log") continue;
    const auto mtime = fs::last_write_time(p, ec);
    if (ec) return;
    const auto sys = fs::file_time_type::clock::to_sys(mtime);
    const double age = std::chrono::duration<double>(sys.time_since_epoch()).count();
    if (age < cutoff) {
      fs::remove(p, ec);
      if (ec) return;
    }
  }
}

}  // namespace qv
