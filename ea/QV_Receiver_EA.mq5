// QV_Receiver_EA for MetaTrader 5: trades the signals Quorvane copies from Telegram into the
// Common Files folder and answers each one. Put this file and the QV_Receiver folder into
// MQL5\Experts, compile it in MetaEditor and attach it to one chart.
#ifndef QV_CPP_MODEL
#property copyright "Quorvane"
#property version "3.00"
#property description "Trades the signals Quorvane copies from Telegram and answers each one."
#endif

#include "QV_Receiver/trade_mt5.mqh"
#include "QV_Receiver/shell.mqh"
