// The single-instance guard: the first copy of the program holds a loopback TCP port; a
// second copy finds it taken, sends "RAISE" to it and ends, and the first copy's listener
// thread answers every connection by calling on_raise (which must only schedule the raise
// on the GUI thread). acquire/listen are called from one thread; on_raise runs on the
// listener thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "app/constants.h"
#include "app/local_socket.h"

namespace qv {

class SingleInstanceGuard {
 public:
  SingleInstanceGuard() = default;
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;
  // Stops the listener (waiting for a running on_raise to return) and frees the port.
  ~SingleInstanceGuard();

  // True when this guard now holds 127.0.0.1:`port` (0 = any free port, for tests). False
  // when the port is taken: the holder has then been sent "RAISE" (errors of that ignored).
  bool acquire(std::uint16_t port = SINGLE_PORT);

  // Starts the listener thread: each connection is read (at most 16 bytes, not checked),
  // closed, and answered with on_raise(). The thread ends when accepting fails or the guard
  // is stopped. REQUIRES: acquire() returned true; called at most once.
  void listen_for_raise(std::function<void()> on_raise);

  // Ends the listener thread; on_raise is not called after this returns. The port stays held.
  void stop_listening();

  bool held() const { return socket_.is_open(); }
  std::uint16_t port() const { return socket_.local_port(); }

 private:
  void run(const std::function<void()>& on_raise);

  LocalSocket socket_;  // _single_sock: open for as long as the guard lives
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

// The program-wide guard on SINGLE_PORT (`port` only for tests). It lives until the process
// ends, when its listener is stopped and the port freed.
bool acquire_single_instance(std::uint16_t port = SINGLE_PORT);
void listen_for_raise(std::function<void()> on_raise);

}  // namespace qv
