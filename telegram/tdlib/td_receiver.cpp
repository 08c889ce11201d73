#include "telegram/tdlib/td_receiver.h"

#include "telegram/tdlib/td_api.h"
#include "telegram/tdlib/td_mapping.h"

namespace qv {

namespace {
// td_receive must never run on two threads at once, also not while one receiver ends and the
// next one starts.
std::mutex g_receive_lock;
std::mutex g_instance_lock;
std::weak_ptr<TdReceiver> g_instance;
}  // namespace

std::shared_ptr<TdReceiver> TdReceiver::instance() {
  std::lock_guard guard(g_instance_lock);
  std::shared_ptr<TdReceiver> r = g_instance.lock();
  if (!r) {
    r = std::make_shared<TdReceiver>();
    g_instance = r;
  }
  return r;
}

TdReceiver::TdReceiver() : thread_([this] { run(); }) {}

TdReceiver::~TdReceiver() {
  stopping_ = true;
  thread_.join();
}

void TdReceiver::add(int client_id, Sink sink) {
  std::lock_guard guard(lock_);
  sinks_[client_id] = std::make_shared<Sink>(std::move(sink));
}

void TdReceiver::remove(int client_id) {
  std::lock_guard guard(lock_);
  sinks_.erase(client_id);
}

void TdReceiver::run() {
  while (!stopping_) {
    std::unique_lock receiving(g_receive_lock);
    const char* raw = td_receive(0.1);
    if (raw == nullptr) continue;
    nlohmann::json j = nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false);
    receiving.unlock();
    if (!j.is_object()) continue;
    const int client_id = td::client_id_of(j);
    std::lock_guard guard(lock_);
    auto it = sinks_.find(client_id);
    // Called under the lock, so that remove() really ends the deliveries.
    if (it != sinks_.end()) (*it->second)(std::move(j));
  }
}

}  // namespace qv
