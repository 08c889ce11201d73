/*
 * Builds the live signals tab, with a tree of copied signals (newest on top) above a read-only log
 * text, and tracks the expert advisors' answers to them. add_signal_row asks for a history reread,
 * formats the row and inserts it as "waiting for EA...". A one-second timer chain, run by
 * poll_acks, reads and deletes answer files from the copy folder, oldest first, and on_ack writes
 * each answer into the row's "ea" cell. acks_ holds the answers per uid and terminal, awaiting_
 * the time each unanswered uid was shown, and times_ the data needed to report a delay. After
 * stop() no scan runs and no cell changes.
 */
#include "ui/live_tab.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/constants.h"
#include "app/file_names.h"
#include "app/text.h"
#include "copier/output_folder.h"
#include "parser/number_format.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "ui/window_log.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Column keys; "ea" is the one set_ea_cell writes into.
const std::vector<TreeColumn> kSignalColumns = {
    {"time", "Time", 70},
    {"uid", "#", 45},
    {"provider", "Provider", 140},
    {"symbol", "Symbol", 75},
    {"dir", "Dir", 70},
    {"entry", "Entry", 110},
    {"sl", "SL", 70},
    {"tps", "Take profits", 210},
    {"lots", "Lots", 45},
    {"ea", "EA status", 330},
};

// Short labels for the command actions; CLOSE and CLOSE_TP show their own text.
std::string action_label(Action action) {
  switch (action) {
    case Action::kClosePartial:
      return "PARTIAL";
    case Action::kModifyBe:
      return "SL->BE";
    case Action::kModifySl:
      return "SL";
    case Action::kModifyTp:
      return "TP";
    case Action::kClose:
    case Action::kCloseTp:
      break;
  }
  return std::string(to_text(action));
}

// The record's value for key, or fallback when the key is absent.
std::string field(const AckFields& record, const char* key, const char* fallback) {
  auto found = record.find(key);
  return found == record.end() ? fallback : found->second;
}

}  // namespace

// Builds the tree, then the log, and schedules the first answer scan one second later.
LiveTab::LiveTab(TabServices& services, TabHost& host, const std::string& tab)
    : s_(services), host_(host) {
  auto& t = s_.tk;
  const std::string tf = tab + ".treef";
  t.call({"ttk::frame", tf});
  t.call({"pack", tf, "-fill", "both", "-expand", 1});
  make_tree(t, tf, kSignalColumns, {.height = 8, .selectmode = "extended"});  // kSignalTree

  t.call({"ttk::label", tab + ".loglabel", "-text", "Log"});
  t.call({"pack", tab + ".loglabel", "-anchor", "w", "-pady", tk::Obj::list({10, 2})});
  const std::string lf = tab + ".logf";
  t.call({"ttk::frame", lf});
  t.call({"pack", lf, "-fill", "both", "-expand", 1});
  t.call({"text", kLogText, "-wrap", "none", "-font", style::log_font(), "-state", "disabled",
          "-yscrollcommand", lf + ".sb set"});
  t.call({"ttk::scrollbar", lf + ".sb", "-orient", "vertical", "-command",
          tk::Obj::list({kLogText, "yview"})});
  t.call({"pack", lf + ".sb", "-side", "right", "-fill", "y"});
  t.call({"pack", kLogText, "-side", "left", "-fill", "both", "-expand", 1});
  ack_timer_ = t.after(std::chrono::milliseconds(1000), [this] { poll_acks(); });
}

// The timer's callback captures this, so it must be cancelled before the tab is destroyed.
LiveTab::~LiveTab() { s_.tk.cancel(ack_timer_); }

// stopped_ also makes poll_acks and set_ea_cell return at once, so a scan already queued does
// nothing.
void LiveTab::stop() {
  stopped_ = true;
  s_.tk.cancel(ack_timer_);
}

void LiveTab::add_signal_row(const SignalRow& item) {
  const Signal& s = item.sig;
  // The history already holds this signal's row; both tabs are redrawn from one read of it,
  // made off the window's thread (90 days of history take long to read).
  host_.reread_history();
  // Kept so that on_ack can tell how long the signal took from its post to its answer.
  times_[item.uid] = item.times;
  const std::string uid = std::to_string(item.uid);
  // For a command the targets column carries the detail: a partial close shows its percent (50 if
  // none is given, so 25 gives "25%"), SL and TP changes show the price, and anything else shows
  // "-".
  if (!s.is_trade()) {
    const Action act = *s.action;
    std::string detail = "-";
    if (act == Action::kClosePartial) {
      detail = general_text(s.pct.value_or(50.0)) + "%";
    } else if (act == Action::kModifySl || act == Action::kModifyTp) {
      detail = real_text(s.price.value_or(0.0));
    }
    insert_row(item.uid,
               {item.time, uid, item.provider, s.symbol, action_label(act), "-", "-", detail, "-"});
    return;
  }
  // A zero low entry means a market order; otherwise the low-high pair is shown.
  const std::string entry =
      s.entry_lo == 0 ? "market" : general_text(s.entry_lo) + "-" + general_text(s.entry_hi);
  std::string tps;
  // Zero targets are skipped, so {4286, 4295, 0, 0} shows two prices joined by " / ".
  for (double tp : s.tps) {
    if (tp == 0) continue;
    if (!tps.empty()) tps += " / ";
    tps += general_text(tp);
  }
  insert_row(item.uid, {item.time, uid, item.provider, s.symbol, std::string(to_text(s.side)),
                        entry, general_text(s.sl), tps, general_text(s.lots)});
}

// Always inserts at index 0, so the newest row is on top; answers that arrived earlier are
// replayed into the new row, otherwise the uid starts its timeout now.
void LiveTab::insert_row(std::int64_t uid, std::vector<std::string> values) {
  auto& t = s_.tk;
  const std::string iid = std::to_string(uid);
  // Tk refuses an insert with an id already in the tree, so a row shown again for the same uid is
  // deleted first.
  if (t.text({kSignalTree, "exists", iid}) == "1") t.call({kSignalTree, "delete", iid});
  auto found = acks_.find(uid);
  std::string cell = "waiting for EA...";
  values.push_back(cell);
  t.call({kSignalTree, "insert", "", 0, "-id", iid, "-values", tk::Obj::list(values)});
  if (found != acks_.end()) {
    cell.clear();
    for (const auto& [term, answer] : found->second) {
      // Several terminals are joined with "  |  ", each giving its status and detail.
      if (!cell.empty()) cell += "  |  ";
      cell += answer.first + " " + answer.second;
    }
    set_ea_cell(uid, cell);
  } else {
    awaiting_[uid] = s_.desktop.now();
  }
}

void LiveTab::poll_acks() {
  if (stopped_) return;
  try {
    // Where the listener writes while it listens; otherwise where a manual send would go.
    const std::optional<fs::path> copying = host_.copy_folder();
    // The listener's folder is used only while it listens and has one; otherwise the folder from
    // the settings.
    const fs::path folder =
        host_.listening() && copying
            ? *copying
            : output_folder(s_.settings.values().output_dir, s_.paths.default_common_dir);
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that does not exist (yet) simply holds no answers.
    if (!ec) {
      for (const auto& entry : it) {
        // The clean-up's own match: a name without UTF-8 form is skipped, not the whole scan.
        const std::optional<std::string> name = file_name_utf8(entry.path());
        if (!name || !file_name_matches(*name, kAckPrefix, ".txt")) continue;
        std::error_code mec;
        const auto mtime = fs::last_write_time(entry.path(), mec);
        if (mec) continue;
        files.emplace_back(mtime, entry.path());
      }
    }
    // Sorted by write time, with the path as tie-break, so answers are handled in the order they
    // were written.
    std::sort(files.begin(), files.end());
    for (const auto& [mtime, path] : files) {
      std::optional<AckFields> record;
      try {
        record = read_ack(path);
        // Removing the file after reading it means each answer is handled once; if either step
        // throws, the answer is skipped and its file stays for the next scan.
        fs::remove(path);
      } catch (const fs::filesystem_error&) {
        continue;  // caught while being written or locked: the next scan retries
      }
      if (record && !record->empty()) on_ack(*record);
    }
    const double now = s_.desktop.now();
    // Iterates a copy, because the loop erases from awaiting_.
    const auto snapshot = awaiting_;
    for (const auto& [uid, since] : snapshot) {
      if (now - since > kAckTimeoutSec) {
        awaiting_.erase(uid);
        set_ea_cell(uid, "EA NOT RESPONDING");
        s_.log.write(
            "#" + std::to_string(uid) + ": no answer from any EA after " +
            std::to_string(kAckTimeoutSec) +
            "s - check MetaTrader is open, QV_Receiver_EA v3.0 is on a chart and Algo Trading "
            "is ON.");
      }
    }
  } catch (...) {
    s_.log.write("EA status reader error: " + error_kind_and_message(std::current_exception()));
  }
  if (!stopped_) {
    s_.tk.cancel(ack_timer_);  // one chain of scans, however poll_acks was called
    ack_timer_ = s_.tk.after(std::chrono::milliseconds(1000), [this] { poll_acks(); });
  }
}

void LiveTab::on_ack(const AckFields& record) {
  // The reader has trimmed the value already; the expert advisor may write a "+".
  const std::optional<std::int64_t> read_uid = typed_whole(field(record, "UID", "0"));
  if (!read_uid) return;
  const std::int64_t uid = *read_uid;
  const std::string term(
      trimmed(field(record, "TERMINAL", "MT?") + " " + field(record, "ACCOUNT", "")));
  const std::string st = field(record, "STATUS", "?");
  const std::string det = field(record, "DETAIL", "");
  // An answer from any terminal stops the timeout for that uid.
  awaiting_.erase(uid);
  // An answer that carries its execution time tells what the whole way took.
  const auto known = times_.find(uid);
  const std::optional<std::string> delay =
      known == times_.end() ? std::nullopt : delay_text(known->second, record);
  auto& answers = acks_[uid];
  // Answers are keyed by terminal and account text: a repeat from the same terminal replaces its
  // status and detail, while a new terminal is added after the others.
  auto same =
      std::find_if(answers.begin(), answers.end(), [&](const auto& a) { return a.first == term; });
  if (same != answers.end()) {
    same->second = {st, det};
  } else {
    answers.emplace_back(term, std::pair{st, det});
  }
  std::string cell;
  // With one terminal the cell shows its status and detail, plus the part of the delay text before
  // " from "; with several terminals it shows each terminal and its status only.
  if (answers.size() == 1) {
    cell = std::string(trimmed(st + "  " + det));
    if (delay) cell += "  [" + delay->substr(0, delay->find(" from ")) + " after the post]";
  } else {
    for (const auto& [t, answer] : answers) {
      if (!cell.empty()) cell += "  |  ";
      cell += t + ": " + answer.first;
    }
  }
  set_ea_cell(uid, cell);
  // The log line always carries the full detail and delay text.
  s_.log.write("[EA " + term + "] #" + std::to_string(uid) + " " + st +
               (det.empty() ? "" : ": " + det) + (delay ? " - " + *delay : ""));
}

void LiveTab::set_ea_cell(std::int64_t uid, const std::string& text) {
  if (stopped_) return;
  const std::string iid = std::to_string(uid);
  // A row that is no longer in the tree is left alone.
  if (s_.tk.text({kSignalTree, "exists", iid}) == "1") {
    s_.tk.call({kSignalTree, "set", iid, "ea", text});
  }
}

}  // namespace qv
