// tdjson.dll is loaded once, from the folder of the module holding this code (the program or
// the launcher's Quorvane.dll), never from the search path. The four entry points forward to
// it.
#include <windows.h>

#include <string>

#include "telegram/tdjson/tdjson.h"
#include "telegram/tdlib/td_api.h"

namespace qv {

namespace {

struct Entries {
  int (*create_client_id)() = nullptr;
  void (*send)(int, const char*) = nullptr;
  const char* (*receive)(double) = nullptr;
  const char* (*execute)(const char*) = nullptr;
  std::string problem;
};

std::wstring own_folder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&own_folder), &self);
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

template <typename F>
void resolve(HMODULE library, const char* name, F& out) {
  // Through a function type without arguments: GetProcAddress's own type does not match.
  out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

Entries load() {
  Entries e;
  const std::wstring path = own_folder() + L"tdjson.dll";
  // The library's own dependencies are looked up beside it first, then in the system folder.
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      e.problem = "Telegram cannot start: tdjson.dll is missing beside the program.";
    } else {
      e.problem =
          "Telegram cannot start: install the Microsoft Visual C++ 2015\u20132022 "
          "Redistributable (x64), then start Quorvane again.";
    }
    return e;
  }
  resolve(library, "td_create_client_id", e.create_client_id);
  resolve(library, "td_send", e.send);
  resolve(library, "td_receive", e.receive);
  resolve(library, "td_execute", e.execute);
  if (!e.create_client_id || !e.send || !e.receive || !e.execute)
    e.problem = "Telegram cannot start: tdjson.dll lacks its JSON interface.";
  return e;
}

const Entries& entries() {
  static const Entries e = load();
  return e;
}

}  // namespace

std::string tdjson_problem() { return entries().problem; }

}  // namespace qv

// Without the library there is no client: the calls then do nothing and answer nothing.
extern "C" {
int td_create_client_id() {
  const auto& e = qv::entries();
  return e.problem.empty() ? e.create_client_id() : 0;
}
void td_send(int client_id, const char* request) {
  const auto& e = qv::entries();
  if (e.problem.empty()) e.send(client_id, request);
}
const char* td_receive(double timeout) {
  const auto& e = qv::entries();
  return e.problem.empty() ? e.receive(timeout) : nullptr;
}
const char* td_execute(const char* request) {
  const auto& e = qv::entries();
  return e.problem.empty() ? e.execute(request) : nullptr;
}
}
