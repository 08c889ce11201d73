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

// The user's folders without a trailing separator: {TEMP}, {HOME}, {CACHE_DIR}.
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

enum class FolderResult { created, exists, failed };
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

// Registers `on_event` for Ctrl+C, closing the console, log-off and shutdown (SIGINT,
// SIGTERM and SIGHUP elsewhere); after it returns the default handling continues.
bool install_console_handler(void (*on_event)());

// Starts the child: the launcher's own executable with `args` (args[0] already replaced),
// standard handles passed on. The child is registered for stop_child(). Returns 0 or the
// system's error code.
ErrorCode start_child(const std::filesystem::path& exe, const std::vector<NativeString>& args);
// Waits without a time limit for the registered child, forgets it and returns its exit code
// (1 when it cannot be read).
int wait_child();
// Clean-up side: when a child is registered, waits up to `grace` for it to end, otherwise
// terminates it; then forgets it.
void stop_child(std::chrono::milliseconds grace);

// Deletes a folder with all its contents, silently. True when the folder is gone.
bool remove_tree(const std::filesystem::path& path);
void sleep_for(std::chrono::milliseconds time);

ErrorCode last_error();
// The system's English text for the code, without a trailing line break.
std::string error_text(ErrorCode code);
// Writes to standard output or standard error and flushes.
void write_out(const std::string& text);
void write_err(const std::string& text);

}  // namespace qv::onefile::platform
