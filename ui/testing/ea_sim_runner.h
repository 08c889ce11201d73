// Runs the expert-advisor stand-in (tools/qv-ea-sim of this build) once and waits for it,
// for window tests that need a terminal answering. Started without a shell on both systems:
// every word is one argument. Test-only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/environment.h"

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace qv {

// The stand-in's exit code, or -1 when it could not be started or did not end normally.
inline int run_ea_sim(const std::vector<std::string>& args) {
  const std::filesystem::path exe = std::filesystem::path(QV_BINARY_DIR) / "tools" / "qv-ea-sim";
#ifdef _WIN32
  // The C run-time joins the words into one command line: each is quoted so a folder with
  // spaces stays one word (the folders of the tests hold no quotes).
  std::vector<std::wstring> words = {L"\"" + exe.wstring() + L".exe\""};
  for (const std::string& a : args) words.push_back(L"\"" + utf8_to_path(a).wstring() + L"\"");
  std::vector<const wchar_t*> argv;
  for (const std::wstring& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const std::wstring program = exe.wstring() + L".exe";
  const intptr_t code = _wspawnv(_P_WAIT, program.c_str(), argv.data());
  return code < 0 ? -1 : static_cast<int>(code);
#else
  const std::string program = exe.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

}  // namespace qv
