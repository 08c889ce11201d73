// The single-instance guard, one per user: the first copy of the program holds the lock of the
// user's data folder (app/folder_lock.h) and answers on a loopback port of its own, which it
// writes into the lock file; a second copy finds the folder taken, sends "RAISE" to that port
// and ends. Each person signed in to the computer has their own data folder, so their own
// guard. The first copy's listener thread answers every connection by calling on_raise (which
// must only schedule the raise on the GUI thread). acquire/listen are called from one thread;
// on_raise runs on the listener thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/folder_lock.h"
#include "app/local_socket.h"

namespace qv {

class SingleInstanceGuard {
 public:
  SingleInstanceGuard() = default;
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;
  // Stops the listener (waiting for a running on_raise to return), frees the port and the lock.
  ~SingleInstanceGuard();

  // True when this copy now holds `data_folder`, or when the lock file cannot be made there
  // (the copy then runs unguarded). False when another copy of the program holds it: that
  // copy has then been sent "RAISE" (errors of that ignored). Throws FolderBusy when a program
  // of another kind (qv-replay) holds the folder.
  bool acquire(const std::filesystem::path& data_folder);

  // Starts the listener thread: each connection is read (at most 16 bytes, not checked),
  // closed, and answered with on_raise(). The thread ends when accepting fails or the guard
  // is stopped. REQUIRES: acquire() returned true; called at most once.
  void listen_for_raise(std::function<void()> on_raise);

  // Ends the listener thread; on_raise is not called after this returns. The port stays held.
  void stop_listening();

  bool held() const { return lock_.held(); }
  // The port raise requests go to; 0 when there is none.
  std::uint16_t port() const { return socket_.is_open() ? socket_.local_port() : 0; }

 private:
  void run(const std::function<void()>& on_raise);

  FolderLock lock_;
  LocalSocket socket_;  // open for as long as the guard lives
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

// The program-wide guard on the data folder. It lives until the process ends, when its
// listener is stopped and the port and the lock freed.
bool acquire_single_instance(const std::filesystem::path& data_folder);
void listen_for_raise(std::function<void()> on_raise);

}  // namespace qv
