// The services the launcher takes from the operating system, one header for both
// implementations: platform_posix.cpp (Linux) and platform_win32.cpp (Windows). Errors are
// the system's own codes (errno or GetLastError) so the messages can name them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "launcher/target_path.h"
#include "launcher/text.h"

namespace qv::onefile::platform {

// The system's code of the last failure.
using ErrorCode = long;

// The separator of folder levels in native paths.
NativeChar separator();
// Takes the current folder out of the library search path (Windows); nothing elsewhere.
void remove_current_folder_from_library_path();

// The process's arguments as received (wide command line split the Windows way, or argv).
std::vector<NativeString> arguments(int argc, char** argv);

// The launcher's executable as the system names it (full path).
std::filesystem::path own_executable_path();
// The same in the normal form executables are compared in (links resolved; on Windows the
// folder part in its short form), and the executable of another process in that form, or
// nullopt when the process cannot be opened for query and memory reading.
std::filesystem::path own_executable();
std::optional<std::filesystem::path> process_executable(std::uint64_t pid);
std::uint64_t own_pid();

std::optional<NativeString> get_env(const char* name);
void set_env(const char* name, const NativeString& value);
void unset_env(const char* name);

// The user's folders without a trailing separator: {TEMP}, {HOME}, {CACHE_DIR}. The
// temporary folder is "" when the system names none that can be used (then nothing may be
// unpacked: "" would put the folder in the root of the current drive).
NativeString temp_folder();
NativeString home_folder();
NativeString cache_folder();
ExpandTime now();
// A seed for the random token from a high-resolution counter and the process id.
std::uint64_t random_seed();

// Gives back the memory pages of an already decoded stretch of the attached data (it lies in
// the executable's image and would otherwise stay resident), so the parent's memory does not
// grow with the archive. Only whole pages inside the stretch are released.
void release_pages(const std::uint8_t* begin, std::size_t size);

enum class FolderResult { kCreated, kExists, kFailed };
// Creates one folder. `private_new`: the folder must be new (an existing name, a link
// included, fails) and only the user may enter it.
FolderResult create_folder(const std::filesystem::path& path, bool private_new);

// A file being unpacked. Opening replaces any existing file.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
  bool open(const std::filesystem::path& path);
  bool write(const std::uint8_t* data, std::size_t size);
  bool close();

 private:
  std::intptr_t handle_ = -1;
};

// Loads the module from the target folder and calls its run_code with the arguments as the
// child received them. Returns run_code's result; prints the load or entry-point error and
// returns 2 when the module cannot be used.
int run_module(const std::filesystem::path& module, const std::filesystem::path& target, int argc,
               char** argv);

// Console events: Ctrl+C, Ctrl+Break or Ctrl+\\, closing the console, log-off and shutdown
// (SIGINT, SIGQUIT, SIGTERM and SIGHUP elsewhere). From this call on they are held: nothing
// acts on one until the launcher asks with pending_console_event() or wait_child(), so an
// event can never run the clean-up while the launcher is still unpacking or starting the
// child. Events the process ignored on entry (nohup) stay ignored, in the child too.
bool hold_console_events();
// The first event held so far, 0 when none. Does not block.
int pending_console_event();
// Ends the process after an event, as the event would have ended it without the launcher
// (its default handling); the clean-up must be done.
[[noreturn]] void end_by_console_event(int event);

// Opens the launcher's own executable so that the child is started from this very file even
// when its name is replaced meanwhile (a program updated while it unpacks). False when the
// file cannot be opened; the child is then started by name.
bool hold_own_executable();

// Starts the child: the launcher's own executable with `args` (args[0] already replaced),
// standard handles passed on, the signal mask and dispositions the launcher had on entry.
// The child is registered for wait_child(). Returns 0 or the system's error code.
ErrorCode start_child(const std::filesystem::path& exe, const std::vector<NativeString>& args);

struct ChildEnd {
  int code = 1;   // the child's exit code, 1 when it cannot be read
  int event = 0;  // the console event that arrived while it ran, 0 when none
};
// Waits without a time limit for the registered child and forgets it. When a console event
// arrives meanwhile, passes it on to the child (a signal sent to the launcher alone would
// otherwise never reach it), waits up to `grace` for the child to end, then ends it.
ChildEnd wait_child(std::chrono::milliseconds grace);

// Whether a process with that id exists; an id the system will not tell about counts as one.
bool process_running(std::uint64_t pid);
// Whether `path` is a folder itself (not a link to one) and belongs to the user running the
// launcher.
bool own_folder(const std::filesystem::path& path);
// The run's hold on its folder: a file in it (kHoldFile), held open by the parent and, through
// the inherited handle, by the child and whatever the application starts, until all of them
// have ended. A folder whose parent was killed while its application runs on counts as in
// use. release_folder() lets go of it (before the parent removes the folder).
bool hold_folder(const std::filesystem::path& folder);
void release_folder();
// Whether a process holds `folder` (hold_folder); a folder without the file is not held.
bool folder_held(const std::filesystem::path& folder);
inline constexpr char kHoldFile[] = ".onefile-hold";

// Deletes a folder with all its contents, silently. True when the folder is gone.
bool remove_tree(const std::filesystem::path& path);
void sleep_for(std::chrono::milliseconds time);

ErrorCode last_error();
// The system's text for the code in the user's language (English when the system has no text
// in that language), without a trailing line break.
std::string error_text(ErrorCode code);
// Writes the whole text to standard output or standard error, unbuffered. Nothing is flushed
// to the disk: on a pipe that flush would wait until the reader has read everything.
void write_out(const std::string& text);
void write_err(const std::string& text);

}  // namespace qv::onefile::platform
