/*
 * Starts a private Xvfb server when the process has no DISPLAY. It spawns Xvfb with -displayfd on
 * a pipe, reads the display number it writes back up to a newline, and exports DISPLAY as ":" plus
 * that number. pid_ keeps the child, so the destructor can stop it, reap it and unset DISPLAY. A
 * pid_ of 0 means nothing was started.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ui/testing/xvfb.h"

// Passed to posix_spawnp so Xvfb inherits this process's environment.
extern char** environ;

namespace qv {

PrivateDisplay::PrivateDisplay() {
  if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
    display_ = d;
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("Xvfb: no pipe");
  // Xvfb picks a free display number itself and writes it to the descriptor we give it.
  const std::string fd_text = std::to_string(fds[1]);
  // Large enough for the window's minimum size at 200 % scaling.
  const char* argv[] = {"Xvfb",         "-displayfd", fd_text.c_str(), "-screen",  "0",
                        "2560x1600x24", "-nolisten",  "tcp",           "-noreset", nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child drops the read end and keeps only the write end whose number it is given.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so the read loop reaches end of file if Xvfb exits without
  // writing.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("Xvfb could not be started (is the xvfb package installed?)");
  }
  pid_ = pid;
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (number.empty()) {
    // Stops and reaps the child before throwing, since a constructor that throws gets no
    // destructor call.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid_ = 0;
    throw std::runtime_error("Xvfb did not report a display");
  }
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ <= 0) return;
  kill(static_cast<pid_t>(pid_), SIGTERM);
  waitpid(static_cast<pid_t>(pid_), nullptr, 0);
  unsetenv("DISPLAY");
}

}  // namespace qv
