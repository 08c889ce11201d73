// The platform-independent part of LocalSocket: ownership moves with the handle.
#include "app/local_socket.h"

#include <utility>

namespace qv {

LocalSocket::LocalSocket(LocalSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid())), shut_down_(other.shut_down_.load()) {}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalid());
    shut_down_ = other.shut_down_.load();
  }
  return *this;
}

LocalSocket::~LocalSocket() { close(); }

}  // namespace qv
