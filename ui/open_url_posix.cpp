#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "ui/desktop.h"

extern char** environ;

namespace qv {

bool open_in_browser(const std::string& url) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return false;
  }
  // The opener may stay until the browser has started; it is reaped off the GUI thread.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace qv
