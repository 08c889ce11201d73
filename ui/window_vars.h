// The names of the global Tcl variables behind the window's fields, shared by the tab that
// shows a field and the tests that fill it in.
#pragma once

#include <string>

namespace qv {

// Text variables of the tabs' fields.
namespace vars {
inline const std::string kApiId = "qv_api_id";
inline const std::string kApiHash = "qv_api_hash";
inline const std::string kPhone = "qv_phone";
inline const std::string kCode = "qv_code";
inline const std::string kPwd = "qv_pwd";
inline const std::string kAcct = "qv_acct";
inline const std::string kOut = "qv_out";
inline const std::string kAge = "qv_age";
inline const std::string kAutostart = "qv_auto";
inline const std::string kStatus = "qv_status";
inline const std::string kHistSummary = "qv_hist_summary";
inline const std::string kHistRange = "qv_hist_range";
inline const std::string kFmtName = "qv_fmt_name";
inline const std::string kFmtSym = "qv_fmt_sym";
inline const std::string kFmtProv = "qv_fmt_prov";
inline const std::string kFmtMsg = "qv_fmt_msg";
inline const std::string kFmtCount = "qv_fmt_count";
inline const std::string kTestProv = "qv_test_prov";
inline const std::string kManualProv = "qv_manual_prov";
inline const std::string kManualMsg = "qv_manual_msg";
}  // namespace vars

}  // namespace qv
