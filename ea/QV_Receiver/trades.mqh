// The records the two trading layers (trade_mt5.mqh, trade_mt4.mqh) fill and the receiver
// reads: our open positions and pending orders, closed trades, and the outcome of one request.
// Each layer defines the same functions over them:
//   string qv_terminal_label();      "MT5" or "MT4"
//   string qv_files_folder();        "MQL5\\Files" or "MQL4\\Files"
//   bool qv_trade_netting();         one position per symbol
//   string qv_trade_blocker();       "" when the terminal lets us trade, else what to switch on
//   bool qv_trade_open(...), qv_trade_modify(...), qv_trade_close(...), qv_trade_delete(...)
//   void qv_trade_list(magic, QvTradeList &), void qv_trade_history(magic, from, QvHistoryList &)
//   string qv_trade_error_text(code)
#ifndef QV_TRADES_MQH
#define QV_TRADES_MQH

#include "common.mqh"

#define QV_TRADE_LIST_SIZE 256
#define QV_HISTORY_SIZE 512

struct QvTrade {
  ulong ticket;
  string symbol;
  bool buy;
  bool pending;
  double volume;
  double open_price;
  double sl;
  double tp;
  double profit;  // with swap and commission; 0 for pending orders
  long open_time;
  string comment;
};

struct QvTradeList {
  QvTrade items[QV_TRADE_LIST_SIZE];
  int count;
};

struct QvClosedTrade {
  ulong ticket;  // the position (MQL5) or order (MQL4) ticket it was opened under
  string symbol;
  bool buy;
  double volume;
  long open_time;
  long close_time;
  double open_price;
  double close_price;
  double profit;  // with swap and commission
  string comment;
};

struct QvHistoryList {
  QvClosedTrade items[QV_HISTORY_SIZE];
  int count;
};

struct QvTradeResult {
  bool ok;
  ulong ticket;  // opened: the new ticket; a partial close under MQL4: the remainder's ticket
  double price;
  double volume;
  int error;  // the terminal's or trade server's code when not ok
  string error_text;
};

void qv_result_fail(QvTradeResult &r, const int code, const string &text) {
  r.ok = false;
  r.error = code;
  r.error_text = text;
}

void qv_result_reset(QvTradeResult &r) {
  r.ok = false;
  r.ticket = 0;
  r.price = 0;
  r.volume = 0;
  r.error = 0;
  r.error_text = "";
}

#endif  // QV_TRADES_MQH
