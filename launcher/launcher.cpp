#include "launcher/launcher.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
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
// new (TargetFolder); folders above it may exist already. The root and the home folder are
// never created, and each folder is tried once.
class FolderMaker {
 public:
  FolderMaker(TargetFolder& target, fs::path home) : target_(target), home_(std::move(home)) {}

  // False only when the target folder cannot be created new.
  bool make_parents_of(const fs::path& file) {
    std::vector<fs::path> chain;
    for (fs::path p = file.parent_path(); !p.empty() && p != p.root_path() && p != p.parent_path();
         p = p.parent_path())
      chain.push_back(p);
    std::reverse(chain.begin(), chain.end());
    for (const fs::path& folder : chain) {
      if (done_.contains(folder)) continue;
      if (folder == target_.path()) {
        if (!target_.create()) return false;
        remember(folder);
        continue;
      }
      if (folder == home_) {
        remember(folder);
        continue;
      }
      if (platform::create_folder(folder, false) != platform::FolderResult::kFailed)
        remember(folder);
    }
    return true;
  }

 private:
  void remember(const fs::path& folder) {
    if (done_.size() < kRememberedFolders) done_.insert(folder);
  }
  TargetFolder& target_;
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

// Copies `size` bytes of the stream into the open file in pieces of at most 32 KiB. A console
// event between two pieces stops the copy.
UnpackResult copy_content(ArchiveReader& reader, platform::OutputFile& file, std::uint64_t size,
                          InputReleaser& releaser) {
  while (size > 0) {
    if (const int event = platform::pending_console_event(); event != 0) return {0, event};
    releaser.update();
    const std::uint8_t* data = nullptr;
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kWritePiece));
    if (reader.next_piece(want, data, got) != ReadStatus::kOk) return {fail_to_decode(), 0};
    if (!file.write(data, got))
      return {fail_with_system_error("Error, couldn't unpack file to target path.",
                                     platform::last_error()),
              0};
    size -= got;
  }
  if (!file.close())
    return {fail_with_system_error("Error, couldn't unpack file to target path.",
                                   platform::last_error()),
            0};
  return {};
}

int open_archive(ArchiveReader& reader) {
  switch (reader.open()) {
    case ReadStatus::kOk:
      return 0;
    case ReadStatus::kBadSignature:
      return fail("Error, couldn't find attached data header.");
    case ReadStatus::kNoMemory:
      return fail("Error, couldn't allocate memory.");
    case ReadStatus::kCorrupt:
      break;
  }
  return fail_to_decode();
}

// The full path of an entry, or the refusal's message and exit code.
std::optional<fs::path> entry_full_path(const fs::path& target, const std::u16string& stored) {
  const auto relative = safe_entry_path(stored);
  if (relative) return target / *relative;
  NativeString shown = target.native();
  shown.push_back(platform::separator());
  shown += utf16_to_native(stored);
  fail_to_open(fs::path(shown));
  return std::nullopt;
}

// The child's whole work: find the first entry's path and run the module from there.
int run_child(std::span<const std::uint8_t> attached, const fs::path& target, int argc,
              char** argv) {
  ArchiveReader reader(attached);
  if (int rc = open_archive(reader); rc != 0) return rc;
  std::u16string stored;
  if (reader.read_path(stored) != ReadStatus::kOk || stored.empty()) return fail_to_decode();
  const auto module = entry_full_path(target, stored);
  if (!module) return kLauncherError;
  reader.close();
  return platform::run_module(*module, target, argc, argv);
}

// What ends the parent: an exit code, or a console event to end by once the folder is gone.
struct Ending {
  int code = 0;
  int event = 0;
};

Ending run_parent(std::span<const std::uint8_t> attached, const std::vector<NativeString>& args,
                  TargetFolder& target, const fs::path& home) {
  // Taken now: the name may be replaced by the time the child starts.
  const fs::path exe = platform::own_executable_path();
  platform::hold_own_executable();
  if (!platform::hold_console_events())
    return {fail("Error, failed to register signal handler."), 0};

  const UnpackResult unpacked = unpack_archive(attached, target, home);
  if (unpacked.code != 0 || unpacked.event != 0) return {unpacked.code, unpacked.event};

  platform::set_env(kDirectoryVar, exe.parent_path().native());
  platform::set_env(kArgv0Var, args.empty() ? NativeString() : args[0]);
  std::vector<NativeString> child_args = args.empty() ? std::vector<NativeString>(1) : args;
  child_args[0] = exe.native();
  // The last look before a child exists: an event from here on waits in wait_child().
  if (const int event = platform::pending_console_event(); event != 0) return {0, event};
  if (platform::ErrorCode err = platform::start_child(exe, child_args); err != 0)
    return {fail_with_system_error("Error, couldn't launch child", err), 0};
  const platform::ChildEnd end = platform::wait_child(kChildGrace);
  return {end.code, end.event};
}

}  // namespace

bool TargetFolder::create() {
  if (created_) return true;
  created_ = platform::create_folder(path_, true) == platform::FolderResult::kCreated;
  // Without the hold the run still works; only a later start could not tell that its
  // application runs on should this parent be killed.
  if (created_) platform::hold_folder(path_);
  return created_;
}

void TargetFolder::remove() {
  if (!created_) return;
  created_ = false;
  platform::release_folder();
  remove_with_retries([&] { return platform::remove_tree(path_); },
                      [] { platform::sleep_for(kRetryPause); });
}

std::optional<std::uint64_t> unpacked_folder_pid(const NativeString& name) {
  // "onefile_" <pid> "_" <6 digits> "_" <11 token characters>; the token may hold "_" too.
  const std::string text = native_to_utf8(name);
  constexpr std::string_view kPrefix = "onefile_";
  constexpr std::size_t kTail = 1 + 6 + 1 + 11;
  if (!text.starts_with(kPrefix) || text.size() < kPrefix.size() + 1 + kTail) return std::nullopt;
  const std::string_view tail = std::string_view(text).substr(text.size() - kTail);
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto is_token = [&](char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
  };
  if (tail[0] != '_' || tail[7] != '_') return std::nullopt;
  if (!std::all_of(tail.begin() + 1, tail.begin() + 7, is_digit)) return std::nullopt;
  if (!std::all_of(tail.begin() + 8, tail.end(), is_token)) return std::nullopt;
  return parse_pid(text.substr(kPrefix.size(), text.size() - kPrefix.size() - kTail));
}

void remove_left_folders(const fs::path& temp) {
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    const auto pid = unpacked_folder_pid(folder.filename().native());
    if (!pid || *pid == platform::own_pid() || platform::process_running(*pid)) continue;
    if (!platform::own_folder(folder) || platform::folder_held(folder)) continue;
    platform::remove_tree(folder);
  }
}

UnpackResult unpack_archive(std::span<const std::uint8_t> attached, TargetFolder& target,
                            const fs::path& home) {
  ArchiveReader reader(attached);
  if (int rc = open_archive(reader); rc != 0) return {rc, 0};
  // Decoding and writing out share the work between two cores; one alone does both.
  reader.decode_ahead();
  FolderMaker folders(target, home);
  InputReleaser releaser(attached, reader);
  bool first = true;
  for (;;) {
    if (const int event = platform::pending_console_event(); event != 0) return {0, event};
    std::u16string stored;
    if (reader.read_path(stored) != ReadStatus::kOk) return {fail_to_decode(), 0};
    if (stored.empty()) {
      if (reader.finish() != ReadStatus::kOk) return {fail_to_decode(), 0};
      break;
    }
    const auto full = entry_full_path(target.path(), stored);
    if (!full) return {kLauncherError, 0};
    first = false;
    std::uint64_t size = 0;
    if (reader.read_u64(size) != ReadStatus::kOk) return {fail_to_decode(), 0};
    if (!folders.make_parents_of(*full)) return {fail_to_open(*full), 0};
    platform::OutputFile file;
    if (!file.open(*full)) return {fail_to_open(*full), 0};
    if (UnpackResult r = copy_content(reader, file, size, releaser); r.code != 0 || r.event != 0)
      return r;
  }
  // An archive without the module has nothing to run.
  if (first) return {fail_to_decode(), 0};
  return {};
}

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
  platform::remove_current_folder_from_library_path();
  const std::vector<NativeString> args = platform::arguments(argc, argv);
  const bool child = is_child(platform::own_executable());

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
  // Without a temporary folder the template would name a folder in the root of the current
  // drive (or of the file system).
  if (source.temp.empty()) return fail("Error, couldn't find the temporary folder.");
  const NativeString tmpl = target_template();
  const auto expanded = expand_target_template(tmpl, source);
  std::error_code ec;
  const fs::path target_path = expanded ? fs::absolute(fs::path(*expanded), ec) : fs::path();
  if (!expanded || ec) {
    platform::write_err("Error, couldn't runtime expand spec '" + native_to_utf8(tmpl) + "'.\n");
    std::abort();
  }
  if (child) return run_child(attached, target_path, argc, argv);

  // Folders of earlier runs whose launcher was killed (a crash, "End process tree") would stay
  // for good: each start removes those, and nothing else.
  remove_left_folders(fs::path(source.temp));
  Ending ending;
  {
    TargetFolder target(target_path);
    ending = run_parent(attached, args, target, fs::path(source.home));
    // Every way out of the parent removes what this run unpacked, and only that.
  }
  if (ending.event != 0) platform::end_by_console_event(ending.event);
  return ending.code;
}

}  // namespace qv::onefile
