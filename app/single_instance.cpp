#include "app/single_instance.h"

#include <chrono>
#include <exception>
#include <string>
#include <system_error>

#include "app/constants.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr int kBacklog = 5;
constexpr auto kRaiseTimeout = 1500ms;
// A peer that connects and then neither sends nor closes must not hold up the next raise.
constexpr auto kReadTimeout = 2000ms;

}  // namespace

SingleInstanceGuard::~SingleInstanceGuard() { stop_listening(); }

bool SingleInstanceGuard::acquire(const std::filesystem::path& data_folder) {
  if (held()) return true;
  const LockHolder me{std::string(kAppName), current_process_id(), 0};
  try {
    lock_ = FolderLock::acquire(data_folder, kDataLockFile, me);
  } catch (const FolderBusy& busy) {
    if (busy.holder().program != kAppName) throw;
    // Another copy of the program: ask it to come to the front, whatever happens. A copy that
    // has not written its port yet is starting up and comes to the front by itself.
    if (const std::uint16_t port = busy.holder().raise_port; port != 0) {
      try {
        LocalSocket::send_loopback(port, "RAISE", kRaiseTimeout);
      } catch (const std::system_error&) {
      }
    }
    return false;
  } catch (const std::system_error&) {
    return true;  // no lock file possible: nothing to guard with
  }
  try {
    // A port of the system's choosing: a fixed one would be the whole machine's, so a second
    // person signed in could not start the program.
    socket_ = LocalSocket::listen_loopback(0, kBacklog);
    lock_.update(LockHolder{me.program, me.pid, socket_.local_port()});
  } catch (const std::system_error&) {
    // Guarded all the same; a second copy just cannot raise this one.
  }
  return true;
}

void SingleInstanceGuard::listen_for_raise(std::function<void()> on_raise) {
  if (!socket_.is_open() || listener_.joinable()) return;
  listener_ = std::thread([this, on_raise = std::move(on_raise)] { run(on_raise); });
}

void SingleInstanceGuard::stop_listening() {
  stopping_ = true;
  if (!listener_.joinable()) return;
  // A connection of our own wakes the listener, which sees the flag and ends. Shutting the
  // socket down would do that too, but on Linux it also stops listening and frees the port.
  try {
    LocalSocket::send_loopback(socket_.local_port(), "", kRaiseTimeout);
  } catch (const std::system_error& e) {
    // A reset means the listener took the connection and is on its way out already.
    if (e.code() != std::errc::connection_reset) socket_.shutdown();
  }
  listener_.join();
}

void SingleInstanceGuard::run(const std::function<void()>& on_raise) {
  for (;;) {
    LocalSocket connection;
    try {
      connection = socket_.accept();
    } catch (const std::exception&) {
      return;  // the socket is shut down or broken: nothing more will arrive
    }
    // Any connection counts, also one that sends nothing, resets or never speaks.
    if (!stopping_) {
      try {
        connection.receive_some(16, kReadTimeout);
      } catch (const std::exception&) {
      }
    }
    // A reset rather than an orderly close leaves no TIME_WAIT entry on the guard port, which
    // would stop the next start from binding it for a minute after this copy ends.
    connection.abort();
    if (stopping_) return;
    try {
      on_raise();
    } catch (...) {
      // on_raise only schedules work; a failure there must not end the listener.
    }
  }
}

namespace {
SingleInstanceGuard& program_guard() {
  static SingleInstanceGuard guard;
  return guard;
}
}  // namespace

bool acquire_single_instance(const std::filesystem::path& data_folder) {
  return program_guard().acquire(data_folder);
}

void listen_for_raise(std::function<void()> on_raise) {
  program_guard().listen_for_raise(std::move(on_raise));
}

}  // namespace qv
