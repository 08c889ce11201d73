#include "app/atomic_file.h"

#include <gtest/gtest.h>

#include "app/temp_dir_fake.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesTheFileWholeAndOwnerOnly) {
  TempDir tmp;
  write_file(tmp / "f.json", "old");
  EXPECT_FALSE(write_file_atomically(tmp / "f.json", "new"));
  EXPECT_EQ(read_file(tmp / "f.json"), "new");
  EXPECT_FALSE(fs::exists(tmp / "f.json.tmp"));
#ifndef _WIN32  // Windows has no owner-only mode bits; the data folder is per-user there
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
