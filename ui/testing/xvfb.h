// A private X server for tests and the screenshot tool: when no DISPLAY is set, starts Xvfb on
// a free display number, points DISPLAY at it, and stops it again when destroyed. With a
// DISPLAY already set it does nothing. Not thread-safe; meant for the start of a process.
#pragma once

#include <string>

namespace qv {

class PrivateDisplay {
 public:
  // Throws std::runtime_error when Xvfb is needed but cannot be started.
  PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  ~PrivateDisplay();

  // The display in use, e.g. ":99".
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  long pid_ = 0;
};

}  // namespace qv
