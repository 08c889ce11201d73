#include "app/remove_tree.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/testing/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(RemoveTree, TreesFilesAndNothing) {
  TempDir dir;
  fs::create_directories(dir / "tree" / "a" / "b");
  write_file(dir / "tree" / "a" / "b" / "deep.txt", "x");
  write_file(dir / "tree" / "top.txt", "x");
  fs::create_directories(dir / "tree" / "empty");
  write_file(dir / "single.txt", "x");
  for (const char* name : {"tree", "single.txt", "never there"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(remove_tree(dir / name));
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

// A log another library keeps open (as TDLib does its own) must not make the deletion spin:
// on Windows the name may stay until the file is closed; then a second try takes it.
TEST(RemoveTree, AFileStillOpenEndsTheCallAndGoesOnceClosed) {
  TempDir dir;
  const fs::path log = dir / "tree" / "logs" / "open.log";
  fs::create_directories(log.parent_path());
  {
#ifdef _WIN32
    HANDLE h = CreateFileW(log.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    remove_tree(dir / "tree");
    CloseHandle(h);
#else
    std::ofstream open(log);
    ASSERT_TRUE(open);
    remove_tree(dir / "tree");
#endif
  }
  EXPECT_TRUE(remove_tree(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
}

}  // namespace
}  // namespace qv
