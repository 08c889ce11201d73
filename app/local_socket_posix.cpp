/*
 * Implements LocalSocket with BSD sockets, each created close-on-exec, with failures thrown
 * through posix::throw_errno under the name of the failing call. send_loopback connects without
 * blocking so poll can bound the connect, then returns to blocking with a send time-out. accept
 * and receive_some retry after signals. shutdown sets the flag and shuts the socket down but
 * leaves closing to its owner.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "app/local_socket.h"
#include "app/posix_fd.h"

namespace qv {
namespace {

[[noreturn]] void throw_errno(const char* what) { posix::throw_errno(errno, what); }

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Splits milliseconds into seconds and microseconds, e.g. 2500 ms gives 2 s and 500000 µs.
timeval to_timeval(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return tv;
}

}  // namespace

LocalSocket::Native LocalSocket::invalid() { return -1; }

void LocalSocket::close() noexcept {
  if (handle_ >= 0) ::close(handle_);
  handle_ = invalid();
}

bool LocalSocket::is_open() const { return handle_ >= 0; }

std::uint16_t LocalSocket::local_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw_errno("getsockname");
  }
  return ntohs(addr.sin_port);
}

// With reuse off, bind fails while another listener holds the port, which is the failure the
// header promises.
LocalSocket LocalSocket::listen_loopback(std::uint16_t port, int backlog) {
  LocalSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.is_open()) throw_errno("socket");
  int off = 0;
  if (::setsockopt(s.handle_, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0) {
    throw_errno("setsockopt(SO_REUSEADDR)");
  }
  sockaddr_in addr = loopback(port);
  if (::bind(s.handle_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw_errno("bind");
  if (::listen(s.handle_, backlog) != 0) throw_errno("listen");
  return s;
}

void LocalSocket::send_loopback(std::uint16_t port, std::string_view message,
                                std::chrono::milliseconds timeout) {
  LocalSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.is_open()) throw_errno("socket");
  sockaddr_in addr = loopback(port);
  // A non-blocking connect to loopback may finish at once; otherwise EINPROGRESS means it is
  // pending, and poll waits for the socket to become writable.
  if (::connect(s.handle_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) throw_errno("connect");
    pollfd pfd{s.handle_, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) throw_errno("poll");
    // poll returning 0 means the time-out passed with the connection still pending.
    if (rc == 0) throw std::system_error(std::make_error_code(std::errc::timed_out), "connect");
    int error = 0;
    socklen_t len = sizeof error;
    // Writability only says the attempt ended; SO_ERROR tells success from refusal, e.g.
    // ECONNREFUSED when nothing listens on the port.
    if (::getsockopt(s.handle_, SOL_SOCKET, SO_ERROR, &error, &len) != 0) throw_errno("getsockopt");
    if (error != 0) throw std::system_error(error, std::generic_category(), "connect");
  }
  // Back to blocking with a send time-out for the few bytes of the message.
  int flags = ::fcntl(s.handle_, F_GETFL);
  if (flags < 0 || ::fcntl(s.handle_, F_SETFL, flags & ~O_NONBLOCK) != 0) throw_errno("fcntl");
  timeval tv = to_timeval(timeout);
  ::setsockopt(s.handle_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  const char* data = message.data();
  size_t left = message.size();
  while (left > 0) {
    // MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE; the failure comes back as
    // EPIPE and throws instead.
    ssize_t n = ::send(s.handle_, data, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("send");
    // send may write less than asked; the pointer and count advance past what went out.
    data += n;
    left -= static_cast<size_t>(n);
  }
}

LocalSocket LocalSocket::accept() {
  for (;;) {
    int fd = ::accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return LocalSocket(fd);
    // A peer that gave up between connecting and being accepted is not our failure.
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
    // Any other errno, including the one left after shutdown(), ends the wait with an exception.
    throw_errno("accept");
  }
}

std::size_t LocalSocket::receive_some(std::size_t max, std::chrono::milliseconds timeout) {
  timeval tv = to_timeval(timeout);
  if (::setsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    throw_errno("setsockopt(SO_RCVTIMEO)");
  }
  std::string buffer(max, '\0');
  for (;;) {
    ssize_t n = ::recv(handle_, buffer.data(), max, 0);
    // A return of 0 means the peer closed the connection in order.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_errno("recv");
  }
}

void LocalSocket::abort() {
  // Linger on with zero time makes the close below send a reset and discard unsent data.
  linger reset{1, 0};
  ::setsockopt(handle_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close();
}

void LocalSocket::shutdown() noexcept {
  // On Linux shutting down a listening socket wakes a thread blocked in accept(); closing it
  // would not.
  shut_down_ = true;
  // The handle stays open; its owner closes it later through the destructor or a move.
  if (handle_ >= 0) ::shutdown(handle_, SHUT_RDWR);
}

}  // namespace qv
