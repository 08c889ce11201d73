// The panel on the chart: whether the desktop program is running (its heartbeat file), this
// chart's state, the latest answers, open and closed profit per provider and the button that
// saves the trade log. Chart objects are named "QVR_..." and only redrawn when their text
// changes.
#ifndef QV_DASHBOARD_MQH
#define QV_DASHBOARD_MQH

#include "files.mqh"

#define QV_DASH_ANSWERS 6
#define QV_DASH_PROVIDERS 6
#define QV_DASH_LINES 18
#define QV_HEARTBEAT_STALE_SEC 30
#define QV_SAVE_BUTTON "QVR_save"

// One line of the trade log CSV. Texts hold no commas: symbols and plain provider names.
string qv_csv_row(const ulong ticket, const long uid, const string &provider,
                  const string &symbol, const string &type, const double volume,
                  const long open_time, const string &open_price, const long close_time,
                  const string &close_price, const double profit, const string &state) {
  string row = IntegerToString((long)ticket) + "," + (uid > 0 ? IntegerToString(uid) : "") + ",";
  row += provider + "," + symbol + "," + type + "," + qv_volume_text(volume) + ",";
  row += TimeToString((datetime)open_time, TIME_DATE | TIME_SECONDS) + "," + open_price + ",";
  row += (close_time > 0 ? TimeToString((datetime)close_time, TIME_DATE | TIME_SECONDS) : "");
  row += "," + close_price + "," + DoubleToString(profit, 2) + "," + state + "\r\n";
  return row;
}

// What the heartbeat file says, as one line for the panel. `now_utc`: TimeGMT().
string qv_heartbeat_line(const bool found, const string &text, const long now_utc,
                         const long local_minus_utc) {
  const string beat = qv_trim(text);
  if (!found || !qv_is_integer_text(beat)) return "Quorvane: no heartbeat yet (not copying)";
  const long at = StringToInteger(beat);
  const long age = now_utc - at;
  if (age <= QV_HEARTBEAT_STALE_SEC) {
    return "Quorvane: running (heartbeat " + qv_age_text(age) + " ago)";
  }
  return "Quorvane: not running since " +
         TimeToString((datetime)(at + local_minus_utc), TIME_DATE | TIME_MINUTES);
}

class QvDashboard {
 public:
  QvDashboard() {
    enabled_ = true;
    answers_ = 0;
    providers_ = 0;
    next_profits_ms_ = 0;
    terminal_ = "";
    state_ = "";
    heartbeat_ = "";
    note_ = "";
    button_made_ = false;
    for (int i = 0; i < QV_DASH_LINES; i++) shown_[i] = "";
  }

  void set_enabled(const bool on) { enabled_ = on; }
  void set_terminal(const string &text) { terminal_ = text; }
  void set_state(const string &text) { state_ = text; }
  string state() const { return state_; }
  void set_note(const string &text) { note_ = text; }

  void refresh_heartbeat() {
    string text;
    const bool found = qv_read_file(QV_HEARTBEAT_FILE, true, text);
    heartbeat_ = qv_heartbeat_line(found, text, (long)TimeGMT(),
                                   (long)TimeLocal() - (long)TimeGMT());
  }

  void add_answer(const long uid, const string &what, const string &status) {
    if (answers_ == QV_DASH_ANSWERS) {
      for (int i = 1; i < answers_; i++) answer_[i - 1] = answer_[i];
      answers_--;
    }
    answer_[answers_] = "#" + IntegerToString(uid) + " " + what + (what == "" ? "" : " ") + status;
    answers_++;
  }

  // Profits are summed afresh every few seconds.
  bool due_for_profits(const long now_ms) {
    if (now_ms < next_profits_ms_) return false;
    next_profits_ms_ = now_ms + 5000;
    return true;
  }

  void clear_profits() { providers_ = 0; }

  void add_profit(const string &provider, const double open, const double closed) {
    int at = -1;
    for (int i = 0; i < providers_; i++) {
      if (provider_[i] == provider) at = i;
    }
    if (at < 0) {
      if (providers_ == QV_DASH_PROVIDERS) return;
      at = providers_;
      provider_[at] = provider;
      open_[at] = 0;
      closed_[at] = 0;
      providers_++;
    }
    open_[at] += open;
    closed_[at] += closed;
  }

  // The panel's i-th line, top to bottom.
  string line(const int i) const {
    if (i == 0) return qv_ea_title() + "  " + terminal_;
    if (i == 1) return state_;
    if (i == 2) return heartbeat_;
    if (i == 3) return "Latest signals:";
    if (i >= 4 && i < 4 + QV_DASH_ANSWERS) {
      const int k = answers_ - 1 - (i - 4);
      return k >= 0 ? "  " + answer_[k] : "";
    }
    const int first_profit = 4 + QV_DASH_ANSWERS;
    if (i == first_profit) return "Profit per provider (open / closed 30 days):";
    if (i > first_profit && i <= first_profit + QV_DASH_PROVIDERS) {
      const int k = i - first_profit - 1;
      if (k >= providers_) return "";
      return "  " + provider_[k] + ": " + DoubleToString(open_[k], 2) + " / " +
             DoubleToString(closed_[k], 2);
    }
    if (i == first_profit + QV_DASH_PROVIDERS + 1) return note_;
    return "";
  }

  void draw() {
    if (!enabled_) return;
    for (int i = 0; i < QV_DASH_LINES; i++) {
      // A label holds at most 63 characters.
      const string text = StringSubstr(line(i), 0, 63);
      if (text == shown_[i] && ObjectFind(0, label_name(i)) >= 0) continue;
      shown_[i] = text;
      const string name = label_name(i);
      if (ObjectFind(0, name) < 0) {
        ObjectCreate(0, name, OBJ_LABEL, 0, 0, 0);
        ObjectSetInteger(0, name, OBJPROP_CORNER, CORNER_LEFT_UPPER);
        ObjectSetInteger(0, name, OBJPROP_XDISTANCE, 10);
        ObjectSetInteger(0, name, OBJPROP_YDISTANCE, 20 + 16 * i);
        ObjectSetInteger(0, name, OBJPROP_FONTSIZE, 9);
        ObjectSetInteger(0, name, OBJPROP_COLOR, clrWhite);
        ObjectSetInteger(0, name, OBJPROP_SELECTABLE, 0);
        ObjectSetString(0, name, OBJPROP_FONT, "Consolas");
      }
      // An empty label shows as "Label": a blank keeps the line empty.
      ObjectSetString(0, name, OBJPROP_TEXT, text == "" ? " " : text);
    }
    if (!button_made_ || ObjectFind(0, QV_SAVE_BUTTON) < 0) {
      ObjectCreate(0, QV_SAVE_BUTTON, OBJ_BUTTON, 0, 0, 0);
      ObjectSetInteger(0, QV_SAVE_BUTTON, OBJPROP_CORNER, CORNER_LEFT_UPPER);
      ObjectSetInteger(0, QV_SAVE_BUTTON, OBJPROP_XDISTANCE, 10);
      ObjectSetInteger(0, QV_SAVE_BUTTON, OBJPROP_YDISTANCE, 24 + 16 * QV_DASH_LINES);
      ObjectSetInteger(0, QV_SAVE_BUTTON, OBJPROP_XSIZE, 170);
      ObjectSetInteger(0, QV_SAVE_BUTTON, OBJPROP_YSIZE, 22);
      ObjectSetString(0, QV_SAVE_BUTTON, OBJPROP_TEXT, "Save trade log (CSV)");
      button_made_ = true;
    }
    ChartRedraw(0);
  }

  bool is_save_button(const string &object) const { return object == QV_SAVE_BUTTON; }
  void release_save_button() { ObjectSetInteger(0, QV_SAVE_BUTTON, OBJPROP_STATE, 0); }

  void remove() {
    for (int i = 0; i < QV_DASH_LINES; i++) ObjectDelete(0, label_name(i));
    ObjectDelete(0, QV_SAVE_BUTTON);
    button_made_ = false;
    ChartRedraw(0);
  }

 private:
  string label_name(const int i) const { return "QVR_line_" + IntegerToString(i); }

  bool enabled_;
  string terminal_;
  string state_;
  string heartbeat_;
  string note_;
  string answer_[QV_DASH_ANSWERS];
  int answers_;
  string provider_[QV_DASH_PROVIDERS];
  double open_[QV_DASH_PROVIDERS];
  double closed_[QV_DASH_PROVIDERS];
  int providers_;
  long next_profits_ms_;
  string shown_[QV_DASH_LINES];
  bool button_made_;
};

#endif  // QV_DASHBOARD_MQH
