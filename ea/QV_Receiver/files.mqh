// Whole-file reads and all-or-nothing writes in the terminal's file sandbox. `common` picks
// the Common Files folder shared by every terminal of the computer (FILE_COMMON) instead of
// the terminal's own MQL5\Files or MQL4\Files folder.
#ifndef QV_FILES_MQH
#define QV_FILES_MQH

#include "common.mqh"

int qv_common_flag(const bool common) { return common ? FILE_COMMON : 0; }

// The file's bytes as text (one character a byte). False when it cannot be opened: it is
// missing, or someone holds it without sharing.
bool qv_read_file(const string &name, const bool common, string &text) {
  text = "";
  ResetLastError();
  const int handle = FileOpen(name, FILE_READ | FILE_BIN | FILE_ANSI | FILE_SHARE_READ |
                                        FILE_SHARE_WRITE | qv_common_flag(common));
  if (handle == INVALID_HANDLE) return false;
  const int size = (int)FileSize(handle);
  if (size > 0) text = FileReadString(handle, size);
  FileClose(handle);
  return true;
}

// Writes `text` under the name `temp` and then moves it over `name`, so that a file of that
// name is always complete: the desktop program reads and deletes an answer the moment it
// sees it.
bool qv_write_file(const string &name, const string &temp, const string &text, const bool common) {
  ResetLastError();
  const int handle = FileOpen(temp, FILE_WRITE | FILE_BIN | FILE_ANSI | qv_common_flag(common));
  if (handle == INVALID_HANDLE) return false;
  const uint written = FileWriteString(handle, text);
  FileClose(handle);
  if ((int)written != StringLen(text)) {
    FileDelete(temp, qv_common_flag(common));
    return false;
  }
  return FileMove(temp, qv_common_flag(common), name, FILE_REWRITE | qv_common_flag(common));
}

#endif  // QV_FILES_MQH
