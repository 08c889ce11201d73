/*
 * Tests the holder text and the lock itself: lenient parsing of odd or hostile text, one holder
 * per lock file with the refused caller told who holds it, an open error for a missing folder, and
 * on POSIX that a killed holder frees the folder and that a symbolic link in place of the lock
 * file is refused without touching its target.
 */
#include "app/folder_lock.h"

#include <gtest/gtest.h>

#include "app/testing/temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(FolderLock, TheHolderTextIsReadLeniently) {
  // The fifth case hits every fallback: "12x" and 70000 are not usable numbers, and the program
  // keeps only a and z once a control byte and two bytes above ASCII are dropped; the sixth cuts
  // 100 characters to 40 and keeps a negative pid.
  const struct {
    std::string text;
    LockHolder want;
  } cases[] = {
      {"program=qv-replay\npid=4242\n", {"qv-replay", 4242, 0}},
      {"program=Quorvane\r\npid=7\r\nraise_port=41000\r\n", {"Quorvane", 7, 41000}},
      {"", {"", 0, 0}},
      {"garbage without equals", {"", 0, 0}},
      {"pid=12x\nraise_port=70000\nprogram=a\x01\xC3\xA9z", {"az", 0, 0}},
      {"program=" + std::string(100, 'n') + "\npid=-3", {std::string(40, 'n'), -3, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lock_holder(c.text), c.want) << c.text;
  const LockHolder h{"Quorvane", 99, 5000};
  // Round trip through the writer; raise_port 5000 is written because it is non-zero.
  EXPECT_EQ(parse_lock_holder(lock_holder_text(h)), h);
  EXPECT_EQ(holder_description({"qv-replay", 4242, 0}), "qv-replay (process 4242)");
  EXPECT_EQ(holder_description({}), "another program");
}

TEST(FolderLock, OneHolderAtATimeAndTheSecondIsToldWho) {
  TempDir dir;
  FolderLock first = FolderLock::acquire(dir.path(), "x.lock", {"Quorvane", 11, 0});
  ASSERT_TRUE(first.held());
  try {
    // The same process asking again for the same file is refused as well, because the lock belongs
    // to the open file.
    FolderLock::acquire(dir.path(), "x.lock", {"qv-replay", 12, 0});
    ADD_FAILURE() << "two holders";
  } catch (const FolderBusy& busy) {
    EXPECT_EQ(busy.holder(), (LockHolder{"Quorvane", 11, 0}));
    EXPECT_EQ(busy.folder(), dir.path());
  }
  // Another lock file of the same folder is another lock.
  EXPECT_TRUE(FolderLock::acquire(dir.path(), "y.lock", {"qv-replay", 12, 0}).held());
  first.update({"Quorvane", 11, 41000});
  // update rewrites the text in place, so reading the file back shows the new raise port.
  EXPECT_EQ(parse_lock_holder(read_file(dir / "x.lock")), (LockHolder{"Quorvane", 11, 41000}));
  first.release();
  FolderLock next = FolderLock::acquire(dir.path(), "x.lock", {"qv-replay", 12, 0});
  EXPECT_TRUE(next.held());
  // The new text is shorter than the last one, so this also checks that the file is truncated and
  // no tail of the old lines remains.
  EXPECT_EQ(read_file(dir / "x.lock"), "program=qv-replay\npid=12\n") << "the old text is gone";
}

TEST(FolderLock, AMissingFolderIsAnError) {
  TempDir dir;
  // No lock file can be created in a folder that does not exist; that is an open error, not
  // FolderBusy.
  EXPECT_THROW(FolderLock::acquire(dir / "missing", "x.lock", {}), std::system_error);
}

#ifndef _WIN32
// A crash never leaves the folder locked: the system drops the lock with the process.
TEST(FolderLock, AKilledHolderLeavesTheFolderFree) {
  TempDir dir;
  int ready[2];
  // The pipe lets the parent wait until the child holds the lock before trying it.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child keeps the lock and waits in pause until it is killed, so only the death of the
    // process can drop it.
    FolderLock held = FolderLock::acquire(dir.path(), "x.lock", {"child", ::getpid(), 0});
    (void)::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_THROW(FolderLock::acquire(dir.path(), "x.lock", {}), FolderBusy);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Once SIGKILL has landed and waitpid has reaped the child, the system has closed its descriptor
  // and the lock is free again.
  EXPECT_TRUE(FolderLock::acquire(dir.path(), "x.lock", {}).held());
}

TEST(FolderLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  TempDir dir;
  write_file(dir / "precious.txt", "keep me");
  // x.lock is now a link to another file; the open uses O_NOFOLLOW, so it fails instead of writing
  // the holder text into precious.txt.
  fs::create_symlink(dir / "precious.txt", dir / "x.lock");
  EXPECT_THROW(FolderLock::acquire(dir.path(), "x.lock", {"Quorvane", 1, 0}), std::system_error);
  EXPECT_EQ(read_file(dir / "precious.txt"), "keep me");
}
#endif

}  // namespace
}  // namespace qv
