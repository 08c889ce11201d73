// The names of the global Tcl variables behind the window's fields, shared by the tab that
// shows a field and the tests that fill it in.
#pragma once

#include <string>

namespace qv {

// Text variables of the tabs' fields.
namespace vars {
inline const std::string api_id = "qv_api_id";
inline const std::string api_hash = "qv_api_hash";
inline const std::string phone = "qv_phone";
inline const std::string code = "qv_code";
inline const std::string pwd = "qv_pwd";
inline const std::string acct = "qv_acct";
inline const std::string out = "qv_out";
inline const std::string age = "qv_age";
inline const std::string autostart = "qv_auto";
inline const std::string status = "qv_status";
inline const std::string hist_summary = "qv_hist_summary";
inline const std::string hist_range = "qv_hist_range";
inline const std::string fmt_name = "qv_fmt_name";
inline const std::string fmt_sym = "qv_fmt_sym";
inline const std::string fmt_prov = "qv_fmt_prov";
inline const std::string fmt_msg = "qv_fmt_msg";
inline const std::string fmt_count = "qv_fmt_count";
inline const std::string test_prov = "qv_test_prov";
inline const std::string manual_prov = "qv_manual_prov";
inline const std::string manual_msg = "qv_manual_msg";
}  // namespace vars

}  // namespace qv
