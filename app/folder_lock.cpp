/*
 * Writes and reads the holder text kept in a lock file, turns a holder into a phrase for messages,
 * builds the FolderBusy error and gives FolderLock its moves; the platform files supply acquire,
 * update, release and invalid(). lock_holder_text and parse_lock_holder round-trip any holder
 * whose program name is printable ASCII of at most 40 characters. A moved-from lock holds
 * invalid(), so its destructor releases nothing.
 */
#include "app/folder_lock.h"

#include <charconv>
#include <utility>

#include "app/environment.h"

namespace qv {
namespace {

// Longer program names read from a lock file are cut to this many characters.
constexpr size_t kProgramMax = 40;

template <typename T>
T number_or_zero(std::string_view text) {
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value counts only when the whole text is a number in range: "12x" stops early and "70000"
  // overflows std::uint16_t, so both give 0.
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

std::string lock_holder_text(const LockHolder& holder) {
  std::string out = "program=" + holder.program + "\npid=" + std::to_string(holder.pid) + "\n";
  if (holder.raise_port != 0) out += "raise_port=" + std::to_string(holder.raise_port) + "\n";
  return out;
}

LockHolder parse_lock_holder(std::string_view text) {
  LockHolder out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Lines may end in CRLF; without this the carriage return would become part of the value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "program") {
      // A later program line replaces an earlier one; characters outside 0x20 to 0x7E are dropped,
      // not replaced.
      out.program.clear();
      for (char c : value) {
        if (c >= 0x20 && c < 0x7F && out.program.size() < kProgramMax) out.program += c;
      }
    } else if (key == "pid") {
      out.pid = number_or_zero<std::int64_t>(value);
    } else if (key == "raise_port") {
      out.raise_port = number_or_zero<std::uint16_t>(value);
    }
  }
  return out;
}

std::string holder_description(const LockHolder& holder) {
  // A pid of zero or below counts as unknown, so a holder with no program and pid -3 is also
  // "another program".
  if (holder.program.empty() && holder.pid <= 0) return "another program";
  std::string out = holder.program.empty() ? "a program" : holder.program;
  if (holder.pid > 0) out += " (process " + std::to_string(holder.pid) + ")";
  return out;
}

// The default text is built in the base initializer, which runs before `folder` is moved into the
// member, so the path is still intact there.
FolderBusy::FolderBusy(std::filesystem::path folder, LockHolder holder, const std::string& message)
    : std::runtime_error(message.empty()
                             ? path_to_utf8(folder) + " is in use by " + holder_description(holder)
                             : message),
      folder_(std::move(folder)),
      holder_(std::move(holder)) {}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid())), folder_(std::move(other.folder_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // Whatever this object held is released before it takes the other's handle; the self-check
    // keeps a self-move from closing its own handle.
    release();
    handle_ = std::exchange(other.handle_, invalid());
    folder_ = std::move(other.folder_);
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

bool FolderLock::held() const { return handle_ != invalid(); }

}  // namespace qv
