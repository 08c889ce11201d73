/*
 * Implements LocalSocket with Winsock. Each call that creates a socket starts Winsock first, once
 * per process; sockets are not inherited by child processes, and errors are thrown from
 * WSAGetLastError. send_loopback connects without blocking, bounds the wait with WSAPoll, then
 * sends in blocking mode with a send time-out. accept waits in 200 ms WSAPoll slices and checks
 * shut_down_ between them, because shutdown() here only sets that flag.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <system_error>
#include <utility>

#include "app/local_socket.h"

#ifdef _MSC_VER
#pragma comment(lib, "ws2_32.lib")
#endif

namespace qv {
namespace {

[[noreturn]] void throw_wsa(const char* what) {
  throw std::system_error(::WSAGetLastError(), std::system_category(), what);
}

// Winsock must be started before the first socket call; once per process is enough.
void ensure_winsock() {
  // A function-local static starts Winsock on first use, thread-safely under C++ rules, and calls
  // WSACleanup at exit only if start-up succeeded.
  struct Session {
    int rc;
    Session() {
      WSADATA data;
      rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Session() {
      if (rc == 0) ::WSACleanup();
    }
  };
  static const Session session;
  // A failed start-up is remembered, so every later call throws the same code without trying
  // again.
  if (session.rc != 0) throw std::system_error(session.rc, std::system_category(), "WSAStartup");
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Converts the stored uintptr_t back to a SOCKET for Winsock calls.
SOCKET native(std::uintptr_t h) { return static_cast<SOCKET>(h); }

}  // namespace

LocalSocket::Native LocalSocket::invalid() { return static_cast<Native>(INVALID_SOCKET); }

void LocalSocket::close() noexcept {
  if (handle_ != invalid()) ::closesocket(native(handle_));
  handle_ = invalid();
}

bool LocalSocket::is_open() const { return handle_ != invalid(); }

std::uint16_t LocalSocket::local_port() const {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(native(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw_wsa("getsockname");
  }
  return ntohs(addr.sin_port);
}

LocalSocket LocalSocket::listen_loopback(std::uint16_t port, int backlog) {
  ensure_winsock();
  LocalSocket s(static_cast<Native>(
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!s.is_open()) throw_wsa("socket");
  BOOL off = FALSE;
  if (::setsockopt(native(s.handle_), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&off),
                   sizeof off) != 0) {
    throw_wsa("setsockopt(SO_REUSEADDR)");
  }
  // Without this, a later socket that asks for SO_REUSEADDR could bind the same port and take
  // over the guard on Windows.
  BOOL exclusive = TRUE;
  ::setsockopt(native(s.handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in addr = loopback(port);
  if (::bind(native(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw_wsa("bind");
  }
  if (::listen(native(s.handle_), backlog) != 0) throw_wsa("listen");
  return s;
}

void LocalSocket::send_loopback(std::uint16_t port, std::string_view message,
                                std::chrono::milliseconds timeout) {
  ensure_winsock();
  LocalSocket s(static_cast<Native>(
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!s.is_open()) throw_wsa("socket");
  SOCKET h = native(s.handle_);
  u_long nonblocking = 1;
  if (::ioctlsocket(h, FIONBIO, &nonblocking) != 0) throw_wsa("ioctlsocket");
  sockaddr_in addr = loopback(port);
  if (::connect(h, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // WSAEWOULDBLOCK is Winsock's sign that the non-blocking connect is still pending.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) throw_wsa("connect");
    WSAPOLLFD pfd{h, POLLWRNORM, 0};
    int rc = ::WSAPoll(&pfd, 1, static_cast<INT>(timeout.count()));
    if (rc == SOCKET_ERROR) throw_wsa("WSAPoll");
    // 0 means no event within the time-out, reported with Winsock's own timed-out code.
    if (rc == 0) throw std::system_error(WSAETIMEDOUT, std::system_category(), "connect");
    int error = 0;
    int len = sizeof error;
    if (::getsockopt(h, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) {
      throw_wsa("getsockopt");
    }
    // SO_ERROR holds the outcome of the connect, e.g. WSAECONNREFUSED when nothing listens on the
    // port.
    if (error != 0) throw std::system_error(error, std::system_category(), "connect");
  }
  u_long blocking = 0;
  if (::ioctlsocket(h, FIONBIO, &blocking) != 0) throw_wsa("ioctlsocket");
  // On Windows SO_SNDTIMEO takes milliseconds as a DWORD, not a timeval.
  DWORD ms = static_cast<DWORD>(timeout.count());
  ::setsockopt(h, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  const char* data = message.data();
  int left = static_cast<int>(message.size());
  while (left > 0) {
    // Each send may take only part of the message; the loop continues from where it stopped.
    int n = ::send(h, data, left, 0);
    if (n == SOCKET_ERROR) throw_wsa("send");
    data += n;
    left -= n;
  }
}

LocalSocket LocalSocket::accept() {
  for (;;) {
    // A shut-down listening socket does not wake a blocked accept() on Windows, so wait in
    // short slices and look at the flag between them.
    if (shut_down_) throw std::system_error(WSAESHUTDOWN, std::system_category(), "accept");
    WSAPOLLFD pfd{native(handle_), POLLRDNORM, 0};
    // The 200 ms slice bounds how long it takes after shutdown() on another thread before this
    // loop sees the flag and throws.
    int ready = ::WSAPoll(&pfd, 1, 200);
    if (ready == SOCKET_ERROR) throw_wsa("WSAPoll");
    // No connection arrived in this slice; loop back and check the flag again.
    if (ready == 0) continue;
    // WSAPoll reported the listening socket readable, which means a connection is waiting to be
    // taken.
    SOCKET h = ::accept(native(handle_), nullptr, nullptr);
    if (h != INVALID_SOCKET) return LocalSocket(static_cast<Native>(h));
    if (::WSAGetLastError() == WSAECONNRESET) continue;  // the peer gave up before we took it
    throw_wsa("accept");
  }
}

std::size_t LocalSocket::receive_some(std::size_t max, std::chrono::milliseconds timeout) {
  // As when sending, the receive time-out is a DWORD of milliseconds, set before the single recv
  // call.
  DWORD ms = static_cast<DWORD>(timeout.count());
  if (::setsockopt(native(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                   sizeof ms) != 0) {
    throw_wsa("setsockopt(SO_RCVTIMEO)");
  }
  std::string buffer(max, '\0');
  int n = ::recv(native(handle_), buffer.data(), static_cast<int>(max), 0);
  if (n == SOCKET_ERROR) throw_wsa("recv");
  // A return of 0 means the peer closed the connection.
  return static_cast<std::size_t>(n);
}

void LocalSocket::abort() {
  // Linger on with zero time turns the close below into a reset.
  linger reset{1, 0};
  ::setsockopt(native(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
               sizeof reset);
  close();
}

void LocalSocket::shutdown() noexcept {
  // Closing the handle here would let Windows hand the same value to a new socket while the
  // listening thread still uses it; the flag ends its wait instead (see accept()).
  shut_down_ = true;
}

}  // namespace qv
