// libFuzzer target for the meaning of TDLib's JSON: the input is one answer or update as
// td_receive hands it over, read as the receiver reads it and given to every mapping function
// the client applies to an answer or an update. Any JSON gives an event, an error or nothing,
// never a crash: the only exception allowed is the UserError a sign-in state the program
// cannot complete raises. A message's date must be one the copier can take.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "telegram/errors.h"
#include "telegram/tdlib/td_mapping.h"

namespace {

// The copier turns a message's date into whole seconds of 64 bits.
void check_event(const qv::MessageEvent& ev) {
  if (!(std::abs(ev.date) < 9223372036854775808.0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace td = qv::td;
  const td::json j = td::json::parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                     nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return 0;
  (void)td::client_id_of(j);

  const td::Update update = td::read_update(j);
  if (const auto* m = std::get_if<td::NewMessage>(&update)) check_event(m->event);
  if (const auto* a = std::get_if<td::AuthChanged>(&update)) {
    try {
      (void)td::sign_in_step(a->state);
    } catch (const qv::UserError&) {
    }
  }
  if (td::is_error(j)) {
    (void)td::error_of(j);
    (void)td::wrong_database_key(j);
  }
  std::vector<std::int64_t> ids = td::chat_ids(j);
  td::append_new(ids, td::chat_ids(j));
  (void)td::chat_entry(j);
  (void)td::first_username(j);
  (void)td::resolved_chat(j);
  (void)td::display_name(j);
  check_event(td::message_event(j, true));
  (void)td::auth_state(j);
  return 0;
}
