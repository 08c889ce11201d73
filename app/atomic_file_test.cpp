#include "app/atomic_file.h"

#include <gtest/gtest.h>

#include "app/testing/file_size_limit.h"
#include "app/testing/owner_only.h"
#include "app/testing/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Wine shows a file's permissions as its Unix mode allows, not as they were set.
bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Holds a file open the way a reader that forgot delete sharing does.
struct HeldOpen {
  explicit HeldOpen(const fs::path& path)
      : h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr)) {}
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() { release(); }
  void release() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  HANDLE h;
};
#endif

TEST(AtomicFile, ReplacesTheFileWholeAndOwnerOnly) {
  TempDir tmp;
  write_file(tmp / "f.json", "old");
  EXPECT_FALSE(write_file_atomically(tmp / "f.json", "new"));
  EXPECT_EQ(read_file(tmp / "f.json"), "new");
  EXPECT_FALSE(fs::exists(tmp / "f.json.tmp"));
#ifdef _WIN32
  // Not the folder's permissions, and not those of the file that was there.
  write_file_in_place(tmp / "beat.txt", "x");
  if (!under_wine()) {
    EXPECT_EQ(who_else_may_enter(tmp / "f.json"), "");
    EXPECT_EQ(who_else_may_enter(tmp / "beat.txt"), "");
  }
#else
  EXPECT_EQ(fs::status(tmp / "f.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST(AtomicFile, AFailureBeforeTheRenameThrowsAndKeepsTheOldFile) {
  TempDir tmp;
  write_file(tmp / "f.json", "old");
  fs::create_directory(tmp / "f.json.tmp");  // the temporary file cannot be created
  EXPECT_THROW(write_file_atomically(tmp / "f.json", "new"), std::system_error);
  EXPECT_EQ(read_file(tmp / "f.json"), "old");
}

#ifndef _WIN32
// A full disk once left a half-written "state.json.tmp" or "history.csv.tmp" in the data
// folder for good.
TEST(AtomicFile, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
  TempDir tmp;
  write_file(tmp / "f.json", "old");
  {
    FileSizeLimit full(10);
    EXPECT_THROW(write_file_atomically(tmp / "f.json", std::string(100, 'x')), std::system_error);
    EXPECT_THROW(write_temp_file(tmp / "g.tmp", std::string(100, 'x')), std::system_error);
  }
  EXPECT_EQ(read_file(tmp / "f.json"), "old");
  EXPECT_FALSE(fs::exists(tmp / "f.json.tmp"));
  EXPECT_FALSE(fs::exists(tmp / "g.tmp"));
}
#endif

TEST(AtomicFile, StaleTemporaryFilesOfTheNamedTargetsGo) {
  TempDir tmp;
  write_file(tmp / "state.json.tmp", "{\"next_u");
  write_file(tmp / "history.csv.tmp", "date,");
  write_file(tmp / "notes.txt.tmp", "someone else's");
  fs::create_directory(tmp / "config.json.tmp");
  remove_stale_temp_files({tmp / "state.json", tmp / "history.csv", tmp / "config.json"});
  EXPECT_FALSE(fs::exists(tmp / "state.json.tmp"));
  EXPECT_FALSE(fs::exists(tmp / "history.csv.tmp"));
  EXPECT_TRUE(fs::exists(tmp / "notes.txt.tmp"));
  EXPECT_TRUE(fs::is_directory(tmp / "config.json.tmp")) << "only files are ours to remove";
}

#ifdef _WIN32
// A reader holding the target open without delete sharing makes the rename fail while it
// holds it: a short hold is waited out; a long one fails the write, which leaves the old file
// and no temporary file behind.
TEST(AtomicFile, ATargetHeldOpenByAnotherIsWaitedForBrieflyThenReported) {
  TempDir tmp;
  write_file(tmp / "f.json", "old");
  {
    HeldOpen reader(tmp / "f.json");
    ASSERT_NE(reader.h, INVALID_HANDLE_VALUE);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      reader.release();
    });
    EXPECT_NO_THROW(write_file_atomically(tmp / "f.json", "new"));
    release.join();
  }
  EXPECT_EQ(read_file(tmp / "f.json"), "new");

  HeldOpen reader(tmp / "f.json");
  ASSERT_NE(reader.h, INVALID_HANDLE_VALUE);
  EXPECT_THROW(write_file_atomically(tmp / "f.json", "newer"), std::system_error);
  reader.release();
  EXPECT_EQ(read_file(tmp / "f.json"), "new");
  EXPECT_FALSE(fs::exists(tmp / "f.json.tmp"));
}
#endif

#ifndef _WIN32
// A folder that can be written but not read: the rename works, the folder flush after it
// cannot open the folder. The replacement happened, so the call must not report a failure
// (it once threw, and State::mark then failed a message whose number was already taken).
// Root reads every folder, so as root the check runs in a child under an unprivileged user.
TEST(AtomicFile, AFolderThatCannotBeFlushedAfterTheRenameIsNoFailure) {
  TempDir tmp;
  const fs::path folder = tmp / "write_only";
  fs::create_directory(folder);
  write_file(folder / "f.json", "old");
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((folder / "f.json").c_str(), kNobody, kNobody), 0);
    ::chmod(tmp.path().c_str(), 0755);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(10);
    int code = 0;
    try {
      code = write_file_atomically(folder / "f.json", "new") ? 0 : 11;
    } catch (...) {
      code = 12;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(folder.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop privileges, 11: no error returned, "
                                       "12: the replacement was reported as a failure";
  EXPECT_EQ(read_file(folder / "f.json"), "new");
}
#endif

}  // namespace
}  // namespace qv
