#include "launcher/launcher.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "launcher/archive_format.h"
#include "launcher/archive_reader.h"
#include "launcher/entry_path.h"
#include "launcher/platform.h"
#include "launcher/target_path.h"
#include "launcher/text.h"

namespace qv::onefile {
namespace {

namespace fs = std::filesystem;

constexpr int kLauncherError = 2;
constexpr std::chrono::milliseconds kChildGrace{5000};
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr std::size_t kRememberedFolders = 1024;
// Decoded input is given back in stretches of this size.
constexpr std::size_t kReleaseStep = 1 << 20;

// What the clean-up procedure needs; the console handler reads it from its own thread.
struct Cleanup {
  std::mutex mutex;
  bool done = false;
  std::atomic<bool> console_event{false};
  std::atomic<bool> unpacking{false};
  fs::path target;  // set before `unpacking`
};
Cleanup cleanup_state;

void run_cleanup() {
  std::lock_guard lock(cleanup_state.mutex);
  if (cleanup_state.done) return;
  platform::stop_child(kChildGrace);
  if (cleanup_state.unpacking.load()) {
    const fs::path target = cleanup_state.target;
    remove_with_retries([&] { return platform::remove_tree(target); },
                        [] { platform::sleep_for(kRetryPause); });
  }
  cleanup_state.done = true;
}

void on_console_event() {
  cleanup_state.console_event.store(true);
  run_cleanup();
}

// Messages without a format go to standard output with a line break.
int fail(const char* message) {
  platform::write_out(std::string(message) + "\n");
  return kLauncherError;
}

int fail_with_system_error(const char* message, platform::ErrorCode code) {
  platform::write_err(std::string(message) + " ([Error " + std::to_string(code) + "] " +
                      platform::error_text(code) + ")\n");
  return kLauncherError;
}

int fail_to_open(const fs::path& path) {
  platform::write_err("Error, failed to open '" + native_to_utf8(path.native()) +
                      "' for writing.\n");
  return kLauncherError;
}

int fail_to_decode() { return fail("Error, couldn't decode attached data."); }

bool is_child(const fs::path& own_exe) {
  const auto value = platform::get_env(kParentVar);
  if (!value || value->empty()) return false;
  const auto pid = parse_pid(native_to_utf8(*value));
  if (!pid) return false;
  const auto other = platform::process_executable(*pid);
  return other && *other == own_exe;
}

// Creates the folders above an entry from the top down. The target folder itself must be
// new and private; folders above it may exist already. The root and the home folder are never
// created, and each folder is tried once.
class FolderMaker {
 public:
  FolderMaker(fs::path target, fs::path home)
      : target_(std::move(target)), home_(std::move(home)) {}

  // False only when the target folder cannot be created new.
  bool make_parents_of(const fs::path& file) {
    std::vector<fs::path> chain;
    for (fs::path p = file.parent_path(); !p.empty() && p != p.root_path() && p != p.parent_path();
         p = p.parent_path())
      chain.push_back(p);
    std::reverse(chain.begin(), chain.end());
    for (const fs::path& folder : chain) {
      if (done_.contains(folder)) continue;
      if (folder == home_) {
        remember(folder);
        continue;
      }
      const bool is_target = folder == target_;
      const auto result = platform::create_folder(folder, is_target);
      if (is_target && result != platform::FolderResult::created) return false;
      if (result != platform::FolderResult::failed) remember(folder);
    }
    return true;
  }

 private:
  void remember(const fs::path& folder) {
    if (done_.size() < kRememberedFolders) done_.insert(folder);
  }
  fs::path target_;
  fs::path home_;
  std::set<fs::path> done_;
};

NativeString target_template() {
  const NativeChar sep = platform::separator();
  NativeString t = native("{TEMP}");
  t.push_back(sep);
  return t + native("onefile_{PID}_{TIME_US}_{RANDOM}");
}

// Gives back the pages of the attached data the decoder is done with.
class InputReleaser {
 public:
  InputReleaser(std::span<const std::uint8_t> attached, const ArchiveReader& reader)
      : attached_(attached), reader_(reader) {}
  void update() {
    // The decoder may still look back at the last stretch it took: keep one step in hand.
    const std::size_t consumed = reader_.consumed();
    if (consumed < released_ + 2 * kReleaseStep) return;
    const std::size_t upto = consumed - kReleaseStep;
    platform::release_pages(attached_.data() + released_, upto - released_);
    released_ = upto;
  }

 private:
  std::span<const std::uint8_t> attached_;
  const ArchiveReader& reader_;
  std::size_t released_ = 0;
};

// Copies `size` bytes of the stream into the open file in pieces of at most 32 KiB.
int copy_content(ArchiveReader& reader, platform::OutputFile& file, std::uint64_t size,
                 InputReleaser& releaser) {
  while (size > 0) {
    releaser.update();
    const std::uint8_t* data = nullptr;
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kWritePiece));
    if (reader.next_piece(want, data, got) != ReadStatus::ok) return fail_to_decode();
    if (!file.write(data, got))
      return fail_with_system_error("Error, couldn't unpack file to target path.",
                                    platform::last_error());
    size -= got;
  }
  if (!file.close())
    return fail_with_system_error("Error, couldn't unpack file to target path.",
                                  platform::last_error());
  return 0;
}

int run(std::span<const std::uint8_t> attached, int argc, char** argv) {
  platform::remove_current_folder_from_library_path();
  const std::vector<NativeString> args = platform::arguments(argc, argv);
  const fs::path own_exe = platform::own_executable();
  const bool child = is_child(own_exe);

  if (!child) {
    platform::unset_env(kStartVar);
    platform::unset_env(kTimeUsVar);
    platform::unset_env(kRandomVar);
    platform::set_env(kParentVar, native(std::to_string(platform::own_pid())));
  }

  ExpandSource source;
  source.temp = platform::temp_folder();
  source.program = args.empty() ? NativeString() : args[0];
  source.home = platform::home_folder();
  source.cache_dir = platform::cache_folder();
  source.own_pid = platform::own_pid();
  source.separator = platform::separator();
  source.get_env = platform::get_env;
  source.set_env = platform::set_env;
  source.now = platform::now;
  source.seed = platform::random_seed;
  const NativeString tmpl = target_template();
  const auto expanded = expand_target_template(tmpl, source);
  std::error_code ec;
  const fs::path target = expanded ? fs::absolute(fs::path(*expanded), ec) : fs::path();
  if (!expanded || ec) {
    platform::write_err("Error, couldn't runtime expand spec '" + native_to_utf8(tmpl) + "'.\n");
    std::abort();
  }

  if (!child && !platform::install_console_handler(&on_console_event))
    return fail("Error, failed to register signal handler.");

  ArchiveReader reader(attached);
  switch (reader.open()) {
    case ReadStatus::ok:
      break;
    case ReadStatus::bad_signature:
      return fail("Error, couldn't find attached data header.");
    case ReadStatus::no_memory:
      return fail("Error, couldn't allocate memory.");
    case ReadStatus::corrupt:
      return fail_to_decode();
  }
  if (!child) {
    cleanup_state.target = target;
    cleanup_state.unpacking.store(true);
  }

  FolderMaker folders(target, fs::path(source.home));
  InputReleaser releaser(attached, reader);
  bool first = true;
  for (;;) {
    std::u16string stored;
    if (reader.read_path(stored) != ReadStatus::ok) return fail_to_decode();
    if (stored.empty()) {
      if (reader.finish() != ReadStatus::ok) return fail_to_decode();
      break;
    }
    const auto relative = safe_entry_path(stored);
    if (!relative) {
      NativeString shown = target.native();
      shown.push_back(platform::separator());
      shown += utf16_to_native(stored);
      return fail_to_open(fs::path(shown));
    }
    const fs::path full = target / *relative;
    if (first && child) return platform::run_module(full, target, argc, argv);
    first = false;

    std::uint64_t size = 0;
    if (reader.read_u64(size) != ReadStatus::ok) return fail_to_decode();
    if (!folders.make_parents_of(full)) return fail_to_open(full);
    platform::OutputFile file;
    if (!file.open(full)) return fail_to_open(full);
    if (int rc = copy_content(reader, file, size, releaser); rc != 0) return rc;
  }
  // An archive without the module has nothing to run.
  if (first) return fail_to_decode();
  reader.close();

  const fs::path exe = platform::own_executable_path();
  platform::set_env(kDirectoryVar, exe.parent_path().native());
  platform::set_env(kArgv0Var, args.empty() ? NativeString() : args[0]);
  std::vector<NativeString> child_args = args.empty() ? std::vector<NativeString>(1) : args;
  child_args[0] = exe.native();
  if (platform::ErrorCode err = platform::start_child(exe, child_args); err != 0)
    return fail_with_system_error("Error, couldn't launch child", err);
  return platform::wait_child();
}

}  // namespace

std::optional<std::uint64_t> parse_pid(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool remove_with_retries(const std::function<bool()>& try_remove,
                         const std::function<void()>& pause, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) pause();
    if (try_remove()) return true;
  }
  return false;
}

int launcher_main(std::span<const std::uint8_t> attached, int argc, char** argv) {
  const int code = run(attached, argc, argv);
  // Every way out of the parent removes what it unpacked; the child never unpacks.
  run_cleanup();
  // A console event ends the process through its default handling once the clean-up is
  // done; give it the time to do so rather than ending with the child's code.
  for (int i = 0; i < 50 && cleanup_state.console_event.load(); ++i)
    platform::sleep_for(std::chrono::milliseconds(100));
  return code;
}

}  // namespace qv::onefile
