// The live signals tab: every signal copied during this run, newest first, with the expert
// advisor's answer, and the log pane below. Answers come from acknowledgement files scanned
// once a second; a signal without one after kAckTimeoutSec is marked as not answered.
// GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/ack_delay.h"
#include "bridge/ack_file.h"
#include "telegram/ui_queue.h"
#include "ui/tab_services.h"

namespace qv {

class LiveTab {
 public:
  static constexpr const char* kSignalTree = ".nb.live.treef.tree";
  static constexpr const char* kLogText = ".nb.live.logf.log";

  // Builds the tab into the frame `path` and starts the scan for answers.
  LiveTab(TabServices& services, TabHost& host, const std::string& path);
  ~LiveTab();
  LiveTab(const LiveTab&) = delete;
  LiveTab& operator=(const LiveTab&) = delete;

  // A copied signal's row on top (the history tabs are asked to redraw too).
  void add_signal_row(const SignalRow& item);
  // Reads and removes the answer files of the output folder, and marks signals left
  // unanswered too long. Runs once a second by itself.
  void poll_acks();
  void on_ack(const AckFields& record);
  // Ends the scan: the window is closing.
  void stop();
  // Signal numbers still waiting for an answer.
  bool awaiting(std::int64_t uid) const { return awaiting_.contains(uid); }
  size_t awaiting_count() const { return awaiting_.size(); }

 private:
  void insert_row(std::int64_t uid, std::vector<std::string> values);
  void set_ea_cell(std::int64_t uid, const std::string& text);

  TabServices& s_;
  TabHost& host_;
  bool stopped_ = false;
  std::uint64_t ack_timer_ = 0;
  // Per signal number: terminal label -> (status, detail), in the order of first answer.
  std::map<std::int64_t, std::vector<std::pair<std::string, std::pair<std::string, std::string>>>>
      acks_;
  // Per signal number: when its row was shown (Unix seconds).
  std::map<std::int64_t, double> awaiting_;
  // Per signal number: when it was posted, taken and written, for the delay of each answer.
  std::map<std::int64_t, SignalTimes> times_;
};

}  // namespace qv
