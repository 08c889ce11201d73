// QvReceiver: the expert advisor's work on every timer tick. It takes the signal files of the
// Common Files folder in number order, answers each exactly once per trading account, and
// trades them through the platform's trading layer (trade_mt5.mqh or trade_mt4.mqh, included
// before this file). One chart per account acts; another chart of the same account, in this
// terminal or another one, waits and takes over when the first one goes away.
#ifndef QV_RECEIVER_MQH
#define QV_RECEIVER_MQH

#include "answer.mqh"
#include "book.mqh"
#include "dashboard.mqh"
#include "memory.mqh"
#include "symbols.mqh"

#define QV_SCAN_MAX 256
#define QV_SEEN_SIZE 4096
#define QV_RETRY_MS 3000
#define QV_LOCK_RETRY_MS 2000

// What a command did to one trade.
#define QV_DID_NOTHING 0
#define QV_DID_CLOSE 1
#define QV_DID_MODIFY 2
#define QV_DID_FAIL 3

class QvReceiver {
 public:
  QvReceiver() {
    lock_ = INVALID_HANDLE;
    started_ = false;
    seen_count_ = 0;
    retry_uid_ = 0;
    retry_since_ms_ = 0;
    next_lock_try_ms_ = 0;
    backlog_until_uid_ = 0;
    account_ = 0;
    account_key_ = "";
    qv_default_config(config_);
  }

  void start(const QvConfig &c) {
    config_ = c;
    started_ = true;
    next_lock_try_ms_ = 0;
    dashboard_.set_enabled(c.dashboard);
    dashboard_.set_terminal(qv_terminal_label() + " " + QV_EA_VERSION);
    dashboard_.set_state("starting");
  }

  void stop() {
    release_lock();
    dashboard_.remove();
    started_ = false;
  }

  bool active() const { return lock_ != INVALID_HANDLE; }
  // A signal file looked unfinished and is being tried again.
  bool retrying() const { return retry_uid_ != 0; }

  void on_timer() {
    if (!started_) return;
    clock_.observe();
    if (!active() && !try_to_activate()) {
      dashboard_.refresh_heartbeat();
      dashboard_.draw();
      return;
    }
    scan();
    expire_pending_orders();
    dashboard_.refresh_heartbeat();
    refresh_profits();
    dashboard_.draw();
  }

  // A click on the chart: the dashboard's save button writes the trade log.
  void on_click(const string &object) {
    if (!dashboard_.is_save_button(object)) return;
    dashboard_.release_save_button();
    save_trade_log();
  }

 private:
  // ---- one chart per account --------------------------------------------------------------

  bool try_to_activate() {
    const long now = clock_.now_ms();
    if (now < next_lock_try_ms_) return false;
    next_lock_try_ms_ = now + QV_LOCK_RETRY_MS;
    const long login = AccountInfoInteger(ACCOUNT_LOGIN);
    if (login == 0) {
      dashboard_.set_state("waiting for the terminal to log in to a trading account");
      return false;
    }
    account_ = login;
    account_key_ = qv_file_safe(AccountInfoString(ACCOUNT_SERVER)) + "_" + IntegerToString(login);
    // Held open without sharing for as long as this chart acts: a second chart of the same
    // account cannot open it, and the system lets go of it when the terminal ends.
    lock_ = FileOpen(qv_dir_file("active_" + account_key_ + ".lock"),
                     FILE_WRITE | FILE_BIN | FILE_COMMON);
    if (lock_ == INVALID_HANDLE) {
      const string passive = "passive: another chart of account " + IntegerToString(login) +
                             " is active";
      if (dashboard_.state() != passive) Print(qv_ea_title(), ": ", passive);
      dashboard_.set_state(passive);
      return false;
    }
    memory_.open(account_key_);
    book_.open(account_key_);
    seen_count_ = 0;
    backlog_until_uid_ = newest_waiting_uid();
    dashboard_.set_state("active on account " + IntegerToString(login));
    Print(qv_ea_title(), ": active on ", qv_terminal_label(), " account ", IntegerToString(login),
          ", reading the Common Files folder");
    report_interrupted();
    return true;
  }

  void release_lock() {
    if (lock_ != INVALID_HANDLE) FileClose(lock_);
    lock_ = INVALID_HANDLE;
  }

  // Signals that were being traded when the terminal stopped: their outcome is unknown.
  void report_interrupted() {
    for (int i = 0; i < memory_.size(); i++) {
      if (memory_.state_at(i) != QV_STARTED) continue;
      QvAnswer a;
      a.uid = memory_.uid_at(i);
      a.status = QV_FAILED;
      a.detail = "the terminal stopped while this signal was being traded: check the trade list";
      a.exec_ms = 0;
      memory_.mark(a.uid, memory_.time_at(i), QV_DONE);
      send_answer(a, "");
    }
  }

  // ---- the folder -------------------------------------------------------------------------

  long newest_waiting_uid() {
    long newest = 0;
    string name;
    const long search = FileFindFirst(qv_signal_filter(), name, FILE_COMMON);
    if (search == INVALID_HANDLE) return 0;
    do {
      const long uid = qv_uid_from_name(name);
      if (uid > newest) newest = uid;
    } while (FileFindNext(search, name));
    FileFindClose(search);
    return newest;
  }

  int seen_position(const long uid) const {
    int lo = 0;
    int hi = seen_count_;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (seen_[mid] < uid) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  bool is_seen(const long uid) const {
    const int at = seen_position(uid);
    return at < seen_count_ && seen_[at] == uid;
  }

  void remember_seen(const long uid) {
    const int at = seen_position(uid);
    if (at < seen_count_ && seen_[at] == uid) return;
    if (seen_count_ == QV_SEEN_SIZE) {
      // Forget the lowest: at worst that file is read again and found in the memory.
      for (int i = 1; i < seen_count_; i++) {
        seen_[i - 1] = seen_[i];
        seen_listed_[i - 1] = seen_listed_[i];
      }
      seen_count_--;
      remember_seen(uid);
      return;
    }
    for (int i = seen_count_; i > at; i--) {
      seen_[i] = seen_[i - 1];
      seen_listed_[i] = seen_listed_[i - 1];
    }
    seen_[at] = uid;
    seen_listed_[at] = true;
    seen_count_++;
  }

  // Files gone from the folder are forgotten, so a number that comes back (the desktop
  // program numbering afresh) is read again.
  void forget_unlisted() {
    int kept = 0;
    for (int i = 0; i < seen_count_; i++) {
      if (!seen_listed_[i]) continue;
      seen_[kept] = seen_[i];
      kept++;
    }
    seen_count_ = kept;
  }

  void scan() {
    long waiting[QV_SCAN_MAX];
    int count = 0;
    string name;
    const long search = FileFindFirst(qv_signal_filter(), name, FILE_COMMON);
    if (search == INVALID_HANDLE) {
      seen_count_ = 0;  // an empty folder: nothing left to remember
      return;
    }
    for (int i = 0; i < seen_count_; i++) seen_listed_[i] = false;
    do {
      const long uid = qv_uid_from_name(name);
      if (uid <= 0) continue;
      const int known = seen_position(uid);
      if (known < seen_count_ && seen_[known] == uid) {
        seen_listed_[known] = true;
        continue;
      }
      // Keep the QV_SCAN_MAX lowest numbers, sorted.
      if (count == QV_SCAN_MAX && uid >= waiting[count - 1]) continue;
      int at = count < QV_SCAN_MAX ? count : count - 1;
      while (at > 0 && waiting[at - 1] > uid) {
        waiting[at] = waiting[at - 1];
        at--;
      }
      waiting[at] = uid;
      if (count < QV_SCAN_MAX) count++;
    } while (FileFindNext(search, name));
    FileFindClose(search);
    forget_unlisted();
    for (int i = 0; i < count; i++) {
      if (!take(waiting[i])) break;  // strict number order: wait for this one
    }
  }

  // Reads and handles one signal file. False when it must be tried again later.
  bool take(const long uid) {
    string prefix = QV_SIGNAL_PREFIX;
    const string name = prefix + IntegerToString(uid) + ".txt";
    string text;
    QvSignal s;
    string problem = "";
    QvReadOutcome outcome = QV_READ_INCOMPLETE;
    if (qv_read_file(name, true, text)) {
      outcome = qv_read_signal_text(text, uid, s, problem);
    } else {
      problem = "the file could not be opened (error " + IntegerToString(GetLastError()) + ")";
    }
    if (outcome == QV_READ_INCOMPLETE) {
      const long now = clock_.now_ms();
      if (retry_uid_ != uid) {
        retry_uid_ = uid;
        retry_since_ms_ = now;
      }
      if (now - retry_since_ms_ < QV_RETRY_MS) return false;
      outcome = QV_READ_BROKEN;
    }
    retry_uid_ = 0;
    remember_seen(uid);
    if (outcome == QV_READ_BROKEN) {
      // Known by its number alone: a broken file has no posting time to go by.
      if (memory_.state(uid, -1) != 0) return true;
      QvAnswer a;
      a.uid = uid;
      a.status = QV_REJECTED;
      a.detail = name + ": " + problem;
      a.exec_ms = 0;
      memory_.mark(uid, -1, QV_DONE);
      send_answer(a, "");
      return true;
    }
    if (memory_.state(s.uid, s.time) != 0) return true;  // handled before
    handle(s);
    return true;
  }

  // ---- one signal -------------------------------------------------------------------------

  void handle(const QvSignal &s) {
    QvAnswer a;
    a.uid = s.uid;
    a.exec_ms = 0;
    a.detail = "";
    const long age = (long)TimeGMT() - s.time;
    if (!qv_provider_wanted(config_.providers, s.provider, s.pkey)) {
      a.status = QV_SKIPPED;
      a.detail = "provider " + s.provider + " (" + s.pkey +
                 ") is not in the input Only these providers";
    } else if (s.uid <= backlog_until_uid_ && config_.max_age_sec > 0 &&
               age > config_.max_age_sec) {
      a.status = QV_EXPIRED;
      a.detail = "posted " + qv_age_text(age) + " ago, waiting since before this chart started;" +
                 " older than " + IntegerToString(config_.max_age_sec) +
                 " s (input Max signal age)";
    } else {
      // Written down before anything is sent: a restart never sends it twice.
      memory_.mark(s.uid, s.time, QV_STARTED);
      if (s.action == "TRADE") {
        trade(s, a);
      } else {
        command(s, a);
      }
    }
    memory_.mark(s.uid, s.time, QV_DONE);
    send_answer(a, s.action + " " + s.symbol);
  }

  void send_answer(const QvAnswer &a, const string &what) {
    if (!qv_write_answer(a, qv_terminal_label(), account_, account_key_)) {
      Print(qv_ea_title(), ": could not write the answer to #", IntegerToString(a.uid),
            " (error ", IntegerToString(GetLastError()), ")");
    }
    Print("#", IntegerToString(a.uid), " ", what, (what == "" ? "" : " "), a.status, " ",
          a.detail);
    dashboard_.add_answer(a.uid, what, a.status);
  }

  // ---- trades -----------------------------------------------------------------------------

  void trade(const QvSignal &s, QvAnswer &a) {
    const bool buy = s.dir == "BUY";
    string problem = qv_trade_blocker();
    string symbol = "";
    if (problem == "") symbol = qv_resolve_symbol(config_, s.symbol, problem);
    if (problem == "") problem = qv_symbol_trade_problem(symbol, buy);
    QvSymbolFacts f;
    if (problem == "" && !qv_symbol_facts(symbol, qv_trade_netting(), f)) {
      problem = "no price for " + symbol + " yet: is the market open and the symbol shown?";
    }
    if (problem != "") {
      a.status = QV_FAILED;
      a.detail = problem;
      return;
    }
    QvTradeList mine;
    qv_trade_list(config_.magic, mine);
    if (f.netting) {
      for (int i = 0; i < mine.count; i++) {
        if (mine.items[i].symbol == symbol && !mine.items[i].pending && mine.items[i].buy != buy) {
          a.status = QV_REFUSED;
          a.detail = "netting account: a " + s.dir + " would reduce the open " +
                     (buy ? "SELL" : "BUY") + " position on " + symbol;
          return;
        }
      }
    }
    QvPlan plan;
    string refusal = "";
    if (!qv_plan_trade(s, config_, f, AccountInfoDouble(ACCOUNT_BALANCE), plan, refusal)) {
      a.status = QV_REFUSED;
      a.detail = symbol + ": " + refusal;
      return;
    }
    if (config_.max_positions > 0) {
      const int open = count_of_provider(mine, s.pkey);
      if (open + plan.count > config_.max_positions) {
        a.status = QV_REFUSED;
        a.detail = s.provider + " has " + IntegerToString(open) +
                   " open positions and orders; " + IntegerToString(plan.count) +
                   " more would pass the maximum of " + IntegerToString(config_.max_positions) +
                   " (input Max positions per provider)";
        return;
      }
    }
    long expiry = 0;
    if (plan.kind != QV_MARKET && config_.pending_expiry_min > 0) {
      expiry = (long)TimeCurrent() + config_.pending_expiry_min * 60;
    }
    string done = "";
    string failed = "";
    int opened = 0;
    double total = 0;
    double price = 0;
    for (int i = 0; i < plan.count; i++) {
      QvLink link;
      link.uid = s.uid;
      link.tp_index = plan.tp_index[i];
      link.tp_count = plan.tp_total;
      link.pkey = s.pkey;
      link.provider = s.provider;
      link.volume = plan.volume[i];
      link.expiry = expiry;
      link.ticket = 0;
      QvTradeResult r;
      qv_trade_open(symbol, plan.buy, plan.kind, plan.volume[i], plan.price, plan.sl, plan.tp[i],
                    expiry, config_, qv_link_comment(link), r);
      if (!r.ok) {
        if (failed != "") failed += "; ";
        failed += qv_error_detail(r);
        continue;
      }
      link.ticket = r.ticket;
      link.volume = r.volume;
      book_.put(link);
      opened++;
      total += r.volume;
      price = r.price;
      if (done != "") done += ", ";
      done += "#" + IntegerToString((long)r.ticket) + " " + qv_volume_text(r.volume) +
              (plan.tp[i] > 0 ? " TP " + qv_price_text(plan.tp[i], f.digits) : " no TP");
    }
    if (opened > 0) book_.save();
    a.exec_ms = opened > 0 ? clock_.now_ms() : 0;
    if (opened == 0) {
      a.status = QV_FAILED;
      a.detail = qv_order_name(plan.buy, plan.kind) + " " + symbol + ": " + failed;
      return;
    }
    a.status = plan.kind == QV_MARKET ? QV_OPENED : QV_PLACED;
    a.detail = qv_order_name(plan.buy, plan.kind) + " " + qv_volume_text(total) + " " + symbol +
               " at " + qv_price_text(price, f.digits) + " SL " +
               (plan.sl > 0 ? qv_price_text(plan.sl, f.digits) : "none") + ": " + done;
    if (expiry > 0) a.detail += "; expires " + TimeToString((datetime)expiry, TIME_DATE | TIME_MINUTES);
    if (failed != "") a.detail += "; failed: " + failed;
    if (plan.note != "") a.detail += "; " + plan.note;
  }

  int count_of_provider(const QvTradeList &mine, const string &pkey) const {
    int n = 0;
    for (int i = 0; i < mine.count; i++) {
      QvLink link;
      if (book_.find(mine.items[i].ticket, mine.items[i].comment, link) && link.pkey == pkey) n++;
    }
    return n;
  }

  // ---- commands ---------------------------------------------------------------------------

  void command(const QvSignal &s, QvAnswer &a) {
    const string blocker = qv_trade_blocker();
    if (blocker != "") {
      a.status = QV_FAILED;
      a.detail = blocker;
      return;
    }
    string symbol = "*";
    if (s.symbol != "*") {
      string problem;
      symbol = qv_resolve_symbol(config_, s.symbol, problem);
      if (symbol == "") {
        a.status = QV_NOTHING_TO_DO;
        a.detail = problem;
        return;
      }
    }
    QvTradeList mine;
    qv_trade_list(config_.magic, mine);
    string done = "";
    string failed = "";
    string skipped = "";
    int matched = 0;
    int closed = 0;
    int modified = 0;
    for (int i = 0; i < mine.count; i++) {
      const QvTrade t = mine.items[i];
      QvLink link;
      if (!book_.find(t.ticket, t.comment, link) || link.pkey != s.pkey) continue;
      if (symbol != "*" && t.symbol != symbol) continue;
      matched++;
      string outcome = "";
      const int result = apply(s, t, link, outcome);
      if (result == QV_DID_CLOSE) closed++;
      if (result == QV_DID_MODIFY) modified++;
      if (result == QV_DID_CLOSE || result == QV_DID_MODIFY) {
        if (done != "") done += ", ";
        done += outcome;
      } else if (result == QV_DID_FAIL) {
        if (failed != "") failed += "; ";
        failed += outcome;
      } else if (outcome != "") {
        if (skipped != "") skipped += "; ";
        skipped += outcome;
      }
    }
    book_.save();
    const string whose = s.provider + " on " + (symbol == "*" ? "any symbol" : symbol);
    if (matched == 0) {
      a.status = QV_NOTHING_TO_DO;
      a.detail = "no open position or pending order of " + whose;
      return;
    }
    if (closed + modified == 0) {
      a.status = failed == "" ? QV_NOTHING_TO_DO : QV_FAILED;
      a.detail = whose + ": " + (failed == "" ? skipped : failed);
      return;
    }
    a.exec_ms = clock_.now_ms();
    a.status = closed > 0 ? QV_CLOSED : QV_MODIFIED;
    a.detail = whose + ": " + done;
    if (failed != "") a.detail += "; failed: " + failed;
    if (skipped != "") a.detail += "; " + skipped;
  }

  // What a command does to one trade (QV_DID_...); `outcome` says it in a few words.
  int apply(const QvSignal &s, const QvTrade &t, QvLink &link, string &outcome) {
    const string id = "#" + IntegerToString((long)t.ticket);
    if (s.action == "CLOSE") return t.pending ? remove(t, outcome) : close(t, t.volume, link, outcome);
    if (s.action == "MODIFY_SL") return modify(t, s.mprice, t.tp, "SL", outcome);
    if (s.action == "MODIFY_TP") return modify(t, t.sl, s.mprice, "TP", outcome);
    if (s.action == "MODIFY_BE") {
      if (t.pending) return QV_DID_NOTHING;
      return breakeven(t, outcome);
    }
    if (t.pending) {
      // A take profit reached before its order filled: that order's trade is over.
      if (s.action == "CLOSE_TP" && link.tp_index >= 1 && link.tp_index <= s.mlevel) {
        return remove(t, outcome);
      }
      return QV_DID_NOTHING;
    }
    if (s.action == "CLOSE_TP") {
      double part = 0;
      if (link.tp_index >= 1) {
        part = link.tp_index <= s.mlevel ? t.volume : 0;
      } else {
        // One position for all take profits: the share of the levels reached goes.
        const int count = link.tp_count > 0 ? link.tp_count : 1;
        const double first = link.volume > 0 ? link.volume : t.volume;
        const double keep = s.mlevel >= count ? 0 : first * (count - s.mlevel) / count;
        part = t.volume - keep;
      }
      return part_then_breakeven(s, t, link, part, outcome);
    }
    if (s.action == "CLOSE_PARTIAL") {
      return part_then_breakeven(s, t, link, t.volume * s.mpct / 100.0, outcome);
    }
    outcome = id + " untouched";
    return QV_DID_NOTHING;
  }

  // Closes `part` of the position (rounded down to the volume step, never leaving less than
  // the minimum behind) and then, when the command asks for it, moves the rest to breakeven.
  int part_then_breakeven(const QvSignal &s, const QvTrade &t, QvLink &link, const double part,
                          string &outcome) {
    const string id = "#" + IntegerToString((long)t.ticket);
    const double step = SymbolInfoDouble(t.symbol, SYMBOL_VOLUME_STEP);
    const double minimum = SymbolInfoDouble(t.symbol, SYMBOL_VOLUME_MIN);
    double volume = qv_floor_volume(part, step);
    if (volume >= t.volume - 1e-9) {
      volume = t.volume;
    } else if (t.volume - volume < minimum - 1e-9) {
      volume = qv_floor_volume(t.volume - minimum, step);
    }
    int result = QV_DID_NOTHING;
    QvTrade rest = t;
    if (volume >= minimum - 1e-9 && volume > 0) {
      result = close(t, volume, link, outcome);
      if (result == QV_DID_FAIL || volume >= t.volume) return result;
      rest.ticket = link.ticket;
      rest.volume = t.volume - volume;
    } else if (part > 1e-9) {
      outcome = id + " " + qv_volume_text(t.volume) + " lots cannot be split by " +
                qv_volume_text(part);
    }
    if (s.mbe == 1) {
      string moved = "";
      const int be = breakeven(rest, moved);
      if (outcome != "") outcome += ", ";
      outcome += moved;
      if (result == QV_DID_NOTHING) result = be;
    }
    return result;
  }

  int close(const QvTrade &t, const double volume, QvLink &link, string &outcome) {
    QvTradeResult r;
    qv_trade_close(t, volume, config_.max_slippage_points, r);
    const string id = "#" + IntegerToString((long)t.ticket);
    if (!r.ok) {
      outcome = id + " " + qv_error_detail(r);
      return QV_DID_FAIL;
    }
    outcome = id + " closed " + qv_volume_text(volume) + " at " +
              qv_price_text(r.price, (int)SymbolInfoInteger(t.symbol, SYMBOL_DIGITS));
    if (r.ticket != 0 && r.ticket != t.ticket) {
      book_.renumber(t.ticket, r.ticket);
      link.ticket = r.ticket;
      outcome += ", the rest is #" + IntegerToString((long)r.ticket);
    }
    return QV_DID_CLOSE;
  }

  int remove(const QvTrade &t, string &outcome) {
    QvTradeResult r;
    qv_trade_delete(t, r);
    const string id = "#" + IntegerToString((long)t.ticket);
    if (!r.ok) {
      outcome = id + " " + qv_error_detail(r);
      return QV_DID_FAIL;
    }
    outcome = id + " pending order deleted";
    return QV_DID_CLOSE;
  }

  int modify(const QvTrade &t, const double sl_wanted, const double tp_wanted, const string &what,
             string &outcome) {
    const int digits = (int)SymbolInfoInteger(t.symbol, SYMBOL_DIGITS);
    const double sl = sl_wanted > 0 ? NormalizeDouble(sl_wanted, digits) : 0;
    const double tp = tp_wanted > 0 ? NormalizeDouble(tp_wanted, digits) : 0;
    const string id = "#" + IntegerToString((long)t.ticket);
    const double value = what == "TP" ? tp : sl;
    if (MathAbs(sl - t.sl) < 1e-12 && MathAbs(tp - t.tp) < 1e-12) {
      outcome = id + " " + what + " already " + qv_price_text(value, digits);
      return QV_DID_NOTHING;
    }
    QvSymbolFacts f;
    qv_symbol_facts(t.symbol, qv_trade_netting(), f);
    QvPlan where;
    where.buy = t.buy;
    where.kind = t.pending ? QV_LIMIT : QV_MARKET;
    where.price = t.open_price;
    const double reference = qv_stop_reference(where, f);
    string problem = "";
    if (what == "TP") {
      if (tp > 0 && !qv_take_profit_ok(t.buy, tp, reference, f)) {
        problem = "TP " + qv_price_text(tp, digits) + " is on the wrong side of or too close to " +
                  qv_price_text(reference, digits);
      }
    } else {
      problem = qv_stop_loss_problem(t.buy, sl, reference, f);
    }
    if (problem != "") {
      outcome = id + " " + problem;
      return QV_DID_FAIL;
    }
    QvTradeResult r;
    qv_trade_modify(t, sl, tp, r);
    if (!r.ok) {
      outcome = id + " " + qv_error_detail(r);
      return QV_DID_FAIL;
    }
    outcome = id + " " + what + " " + qv_price_text(value, digits);
    return QV_DID_MODIFY;
  }

  int breakeven(const QvTrade &t, string &outcome) {
    const double point = SymbolInfoDouble(t.symbol, SYMBOL_POINT);
    const double offset = config_.be_offset_points * point;
    const double level = t.buy ? t.open_price + offset : t.open_price - offset;
    return modify(t, level, t.tp, "SL", outcome);
  }

  string qv_error_detail(const QvTradeResult &r) const {
    return IntegerToString(r.error) + " " + r.error_text;
  }

  // ---- pending orders past their time -----------------------------------------------------

  void expire_pending_orders() {
    QvTradeList mine;
    qv_trade_list(config_.magic, mine);
    const long now = (long)TimeCurrent();
    for (int i = 0; i < mine.count; i++) {
      const QvTrade t = mine.items[i];
      QvLink link;
      if (!t.pending || !book_.find(t.ticket, t.comment, link)) continue;
      if (link.expiry <= 0 || now < link.expiry) continue;
      QvTradeResult r;
      qv_trade_delete(t, r);
      Print(qv_ea_title(), ": pending order #", IntegerToString((long)t.ticket), " of signal #",
            IntegerToString(link.uid), r.ok ? " expired and was deleted" : " expired; deleting it failed: " + r.error_text);
    }
  }

  // ---- dashboard and trade log ------------------------------------------------------------

  void refresh_profits() {
    if (!dashboard_.due_for_profits(clock_.now_ms())) return;
    dashboard_.clear_profits();
    QvTradeList mine;
    qv_trade_list(config_.magic, mine);
    for (int i = 0; i < mine.count; i++) {
      QvLink link;
      if (mine.items[i].pending || !book_.find(mine.items[i].ticket, mine.items[i].comment, link)) {
        continue;
      }
      dashboard_.add_profit(book_.provider_of(link.pkey), mine.items[i].profit, 0);
    }
    QvHistoryList closed;
    qv_trade_history(config_.magic, (long)TimeCurrent() - 30 * 86400, closed);
    for (int i = 0; i < closed.count; i++) {
      QvLink link;
      if (!book_.find(closed.items[i].ticket, closed.items[i].comment, link)) continue;
      dashboard_.add_profit(book_.provider_of(link.pkey), 0, closed.items[i].profit);
    }
  }

  void save_trade_log() {
    string text = "ticket,signal,provider,symbol,type,lots,open_time,open_price,";
    text += "close_time,close_price,profit,state\r\n";
    QvHistoryList closed;
    qv_trade_history(config_.magic, 0, closed);
    for (int i = 0; i < closed.count; i++) {
      const QvClosedTrade c = closed.items[i];
      QvLink link;
      const bool ours = book_.find(c.ticket, c.comment, link);
      const int digits = (int)SymbolInfoInteger(c.symbol, SYMBOL_DIGITS);
      text += qv_csv_row(c.ticket, ours ? link.uid : 0, ours ? book_.provider_of(link.pkey) : "",
                         c.symbol, c.buy ? "BUY" : "SELL", c.volume, c.open_time,
                         qv_price_text(c.open_price, digits), c.close_time,
                         qv_price_text(c.close_price, digits), c.profit, "closed");
    }
    QvTradeList mine;
    qv_trade_list(config_.magic, mine);
    for (int i = 0; i < mine.count; i++) {
      const QvTrade t = mine.items[i];
      QvLink link;
      const bool ours = book_.find(t.ticket, t.comment, link);
      const int digits = (int)SymbolInfoInteger(t.symbol, SYMBOL_DIGITS);
      text += qv_csv_row(t.ticket, ours ? link.uid : 0, ours ? book_.provider_of(link.pkey) : "",
                         t.symbol, t.buy ? "BUY" : "SELL", t.volume, t.open_time,
                         qv_price_text(t.open_price, digits), 0, "", t.profit,
                         t.pending ? "pending" : "open");
    }
    const string name = qv_dir_file("trade_log_" + account_key_ + ".csv");
    if (qv_write_file(name, name + ".tmp", text, false)) {
      // A label holds 63 characters: the folder on the chart, the whole name in the journal.
      dashboard_.set_note("trade log saved in " + qv_files_folder() + "\\" + QV_DIR);
      Print(qv_ea_title(), ": trade log saved as ", qv_files_folder(), "\\", name);
    } else {
      dashboard_.set_note("the trade log could not be saved (error " +
                          IntegerToString(GetLastError()) + ")");
    }
  }

  QvConfig config_;
  QvMemory memory_;
  QvBook book_;
  QvClock clock_;
  QvDashboard dashboard_;
  bool started_;
  int lock_;
  long account_;
  string account_key_;
  long seen_[QV_SEEN_SIZE];  // numbers read this session, sorted
  bool seen_listed_[QV_SEEN_SIZE];  // found by the scan under way
  int seen_count_;
  long retry_uid_;
  long retry_since_ms_;
  long next_lock_try_ms_;
  long backlog_until_uid_;
};

#endif  // QV_RECEIVER_MQH
