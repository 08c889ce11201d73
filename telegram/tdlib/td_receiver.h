// The one thread that owns td_receive. TDLib hands every answer and update of every client of
// the process to that single call; the receiver routes each to the sink registered for its
// "@client_id". It lives while any client holds it. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace qv {

class TdReceiver {
 public:
  // Called on the receiver thread with each answer or update of its client.
  using Sink = std::function<void(nlohmann::json)>;

  // The process's receiver, started on first use.
  static std::shared_ptr<TdReceiver> instance();
  ~TdReceiver();

  void add(int client_id, Sink sink);
  // After this returns the sink is never called again.
  void remove(int client_id);

  TdReceiver();

 private:
  void run();

  std::mutex lock_;
  std::map<int, std::shared_ptr<Sink>> sinks_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qv
