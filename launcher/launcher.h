// The one-file launcher: as the parent it unpacks the attached archive into a fresh folder,
// starts its own executable again as the child, waits, removes the folder and ends with the
// child's exit code; as the child it loads the archive's first entry (the application
// module) from that folder and runs it. Holds no application logic.
//
// Console events (Ctrl+C, SIGTERM, ...) are held from the start of the parent's work and acted
// on by the main thread only: between two pieces of unpacking (stop, remove the folder) or
// while the child runs (pass the event on, give the child its grace time, remove the folder).
// Then the parent ends as the event would have ended it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "launcher/text.h"

namespace qv::onefile {

// Runs the launcher over the attached data and returns the process's exit code.
int launcher_main(std::span<const std::uint8_t> attached, int argc, char** argv);

// The folder the parent unpacks into. It is created new and open to the user only, and
// removed with everything in it at the end, but only when this run created it: a folder that
// was there before belongs to someone else. Not thread-safe.
class TargetFolder {
 public:
  explicit TargetFolder(std::filesystem::path path) : path_(std::move(path)) {}
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;
  ~TargetFolder() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Creates the folder; false when it cannot be created new (a file, folder or link of that
  // name exists, or the system refuses).
  bool create();
  bool created() const { return created_; }
  // Removes the folder when this run created it, retrying while files in it are still in use.
  void remove();

 private:
  std::filesystem::path path_;
  bool created_ = false;
};

struct UnpackResult {
  int code = 0;   // 0, or the launcher's exit code after its message was printed
  int event = 0;  // the console event that stopped the unpacking, 0 when none
};
// The parent's unpacking: every entry of the archive below `target`, creating the folder
// first (see TargetFolder) and the folders above each entry as needed; `home` (the user's
// profile folder) is never created. Console events are looked at between pieces.
UnpackResult unpack_archive(std::span<const std::uint8_t> attached, TargetFolder& target,
                            const std::filesystem::path& home);

// Calls `try_remove` until it reports the folder gone, at most `attempts` times, with
// `pause` between attempts. True when the folder went.
bool remove_with_retries(const std::function<bool()>& try_remove,
                         const std::function<void()>& pause, int attempts = 21);

// Decimal text of a process id, complete and without overflow.
std::optional<std::uint64_t> parse_pid(const std::string& text);

// The launcher's process id in the name of a folder a run unpacked into,
// "onefile_<pid>_<6 digits>_<11 token characters>"; nothing for any other name.
std::optional<std::uint64_t> unpacked_folder_pid(const NativeString& name);

// Removes the folders in `temp` that runs killed before they could remove them left behind:
// a name of that form, a folder itself (not a link) of this user, whose launcher process is
// gone and which no process of its run still holds (its application may run on after the
// launcher was killed alone). Anything else in `temp` is left alone.
void remove_left_folders(const std::filesystem::path& temp);

}  // namespace qv::onefile
