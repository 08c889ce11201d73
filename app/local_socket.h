// A minimal RAII wrapper over the few loopback TCP operations the single-instance guard needs,
// with one implementation per platform (BSD sockets, Winsock). OS errors throw
// std::system_error. A socket object is used by one thread at a time, except shutdown(),
// which another thread may call to wake a blocked accept().
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

class LocalSocket {
 public:
  LocalSocket() = default;
  LocalSocket(LocalSocket&& other) noexcept;
  LocalSocket& operator=(LocalSocket&& other) noexcept;
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;
  ~LocalSocket();  // closes, errors ignored

  // A socket listening on 127.0.0.1:`port` with address reuse switched off explicitly.
  // Throws when the port is taken (normally by another copy of the program).
  static LocalSocket listen_loopback(std::uint16_t port, int backlog);

  // Connects to 127.0.0.1:`port` within `timeout`, sends `message` (also within `timeout`)
  // and closes. Throws on refusal, time-out or any other OS error.
  static void send_loopback(std::uint16_t port, std::string_view message,
                            std::chrono::milliseconds timeout);

  // Waits for the next connection. Connections that fail before they are accepted are
  // skipped; any other error throws (also after shutdown()).
  LocalSocket accept();

  // Reads at most `max` bytes, waiting at most `timeout`; returns how many were read.
  // Throws on error or time-out.
  std::size_t receive_some(std::size_t max, std::chrono::milliseconds timeout);

  // Closes the connection with a reset instead of the orderly close, so this end is not left
  // waiting out the TCP close (which would keep the port from being bound again for a while).
  void abort();

  // Makes a blocked accept() on another thread fail; on Linux the socket also stops
  // listening. Thread-safe.
  void shutdown() noexcept;

  bool is_open() const;

  // The local port the socket is bound to (listen_loopback(0) picks a free one).
  std::uint16_t local_port() const;

 private:
#ifdef _WIN32
  using Native = std::uintptr_t;  // SOCKET
#else
  using Native = int;
#endif
  explicit LocalSocket(Native handle) : handle_(handle) {}
  void close() noexcept;
  static Native invalid();

  Native handle_ = invalid();
  std::atomic<bool> shut_down_{false};
};

}  // namespace qv
