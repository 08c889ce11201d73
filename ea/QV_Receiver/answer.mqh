// The acknowledgement file: the desktop program finds it by its prefix, matches it to the
// signal by UID and shows STATUS and DETAIL. Named after the terminal, the account and the
// signal, so two terminals never write the same name; written whole under a temporary name
// in our folder and then moved into place.
#ifndef QV_ANSWER_MQH
#define QV_ANSWER_MQH

#include "clock.mqh"
#include "files.mqh"

struct QvAnswer {
  long uid;
  string status;
  string detail;
  long exec_ms;  // when the trade or command was carried out, Unix ms; 0: nothing was sent
};

string qv_answer_text(const QvAnswer &a, const string &terminal, const long account) {
  string text = "UID=" + IntegerToString(a.uid) + "\r\n";
  text += "TERMINAL=" + terminal + "\r\n";
  text += "ACCOUNT=" + IntegerToString(account) + "\r\n";
  text += "STATUS=" + a.status + "\r\n";
  text += "DETAIL=" + qv_line_safe(a.detail) + "\r\n";
  if (a.exec_ms > 0) text += "EXEC_TIME=" + qv_ms_text(a.exec_ms) + "\r\n";
  text += "EA=" + qv_ea_title() + "\r\n";
  return text;
}

string qv_answer_name(const string &terminal, const string &account_key, const long uid) {
  string prefix = QV_ACK_PREFIX;
  return prefix + terminal + "_" + account_key + "_" + IntegerToString(uid) + ".txt";
}

bool qv_write_answer(const QvAnswer &a, const string &terminal, const long account,
                     const string &account_key) {
  const string name = qv_answer_name(terminal, account_key, a.uid);
  return qv_write_file(name, qv_dir_file(name + ".tmp"), qv_answer_text(a, terminal, account),
                       true);
}

#endif  // QV_ANSWER_MQH
