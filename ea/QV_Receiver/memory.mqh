// The signal numbers one trading account has handled, kept in the Common Files folder so that
// a restart, a re-attached chart, a second chart or a second terminal on the same account
// never trades a signal twice. A signal is known by its number and its posting time together,
// so a desktop program that starts numbering afresh is not mistaken for old news. A number is
// written down before the trade is sent ("started") and again once it is answered ("done"):
// a terminal that stops in between finds the started ones at the next start and reports them.
#ifndef QV_MEMORY_MQH
#define QV_MEMORY_MQH

#include "files.mqh"

#define QV_MEMORY_SIZE 2048
#define QV_STARTED 1
#define QV_DONE 2

class QvMemory {
 public:
  QvMemory() { clear(); }

  void clear() {
    count_ = 0;
    next_ = 0;
    name_ = "";
  }

  // `account_key`: the trade server and login, made safe for a file name.
  void open(const string &account_key) {
    clear();
    name_ = qv_dir_file("handled_" + account_key + ".txt");
    string text;
    if (!qv_read_file(name_, true, text)) return;
    int at = 0;
    const int n = StringLen(text);
    while (at < n) {
      int end = StringFind(text, "\n", at);
      if (end < 0) end = n;
      const string line = qv_trim(StringSubstr(text, at, end - at));
      at = end + 1;
      const int c1 = StringFind(line, ",");
      const int c2 = c1 < 0 ? -1 : StringFind(line, ",", c1 + 1);
      if (c2 < 0) continue;
      const string uid = StringSubstr(line, 0, c1);
      const string time = StringSubstr(line, c1 + 1, c2 - c1 - 1);
      const string state = StringSubstr(line, c2 + 1);
      if (!qv_is_integer_text(uid) || !qv_is_integer_text(time) || !qv_is_integer_text(state)) {
        continue;
      }
      put(StringToInteger(uid), StringToInteger(time), (int)StringToInteger(state));
    }
  }

  // 0 when unknown, else QV_STARTED or QV_DONE.
  int state(const long uid, const long time) const {
    const int i = find(uid, time);
    return i < 0 ? 0 : state_[i];
  }

  // Records the state and writes the file; false when the file could not be written.
  bool mark(const long uid, const long time, const int state) {
    put(uid, time, state);
    return save();
  }

  int size() const { return count_; }
  // The i-th entry, oldest first.
  long uid_at(const int i) const { return uid_[slot(i)]; }
  long time_at(const int i) const { return time_[slot(i)]; }
  int state_at(const int i) const { return state_[slot(i)]; }

 private:
  int slot(const int i) const {
    return count_ < QV_MEMORY_SIZE ? i : (next_ + i) % QV_MEMORY_SIZE;
  }

  int find(const long uid, const long time) const {
    for (int i = 0; i < count_; i++) {
      if (uid_[i] == uid && time_[i] == time) return i;
    }
    return -1;
  }

  void put(const long uid, const long time, const int state) {
    const int found = find(uid, time);
    if (found >= 0) {
      state_[found] = state;
      return;
    }
    // The oldest entry makes room: by then its file is long gone from the folder.
    uid_[next_] = uid;
    time_[next_] = time;
    state_[next_] = state;
    next_ = (next_ + 1) % QV_MEMORY_SIZE;
    if (count_ < QV_MEMORY_SIZE) count_++;
  }

  bool save() {
    string text = "";
    for (int i = 0; i < count_; i++) {
      const int k = slot(i);
      text += IntegerToString(uid_[k]) + "," + IntegerToString(time_[k]) + "," +
              IntegerToString(state_[k]) + "\r\n";
    }
    return qv_write_file(name_, name_ + ".tmp", text, true);
  }

  string name_;
  long uid_[QV_MEMORY_SIZE];
  long time_[QV_MEMORY_SIZE];
  int state_[QV_MEMORY_SIZE];
  int count_;
  int next_;
};

#endif  // QV_MEMORY_MQH
