#include "launcher/platform.h"

#include <gtest/gtest.h>

#include "app/temp_dir_fake.h"

#ifdef _WIN32
#include <windows.h>
// These need the declarations of <windows.h> first.
#include <aclapi.h>

#include <vector>
#else
#include <sys/stat.h>

#include <cerrno>
#endif

namespace qv::onefile {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// What lets anyone but the current user (and the system itself) in, or what the object takes
// from its folder's permissions; "" when its permissions are its own and for the user alone.
std::string who_else_may_enter(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (const DWORD rc =
          ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor);
      rc != ERROR_SUCCESS)
    return "no permissions to read: " + std::to_string(rc);
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  BYTE system_sid[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system_sid;
  ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &system_size);
  std::string why;
  if (dacl == nullptr) why = "no list: everyone may enter";
  for (DWORD i = 0; why.empty() && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
      why = "unreadable entry";
    } else if ((ace->Header.AceFlags & INHERITED_ACE) != 0) {
      why = "takes its folder's permissions";
    } else if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
               (!::EqualSid(&ace->SidStart, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) &&
                !::EqualSid(&ace->SidStart, system_sid)))
      why = "entry " + std::to_string(i) + " of " + std::to_string(dacl->AceCount) +
            " is not for the user alone";
  }
  ::LocalFree(descriptor);
  return why;
}
#endif

TEST(Platform, TheTargetFolderMustBeNewAndPrivate) {
  using platform::FolderResult;
  TempDir s;
  EXPECT_EQ(platform::create_folder(s.path() / "new", true), FolderResult::created);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat((s.path() / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "other users may not enter";
#else
  // Not the parent's permissions: in a shared C:\Temp others could replace a library.
  EXPECT_EQ(who_else_may_enter(s.path() / "new"), "");
#endif
  EXPECT_EQ(platform::create_folder(s.path() / "new", true), FolderResult::failed);
  EXPECT_EQ(platform::create_folder(s.path() / "new", false), FolderResult::exists);
  platform::OutputFile file;
  ASSERT_TRUE(file.open(s.path() / "plain"));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(platform::create_folder(s.path() / "plain", false), FolderResult::failed);

  // A link planted where the folder or a file goes is never followed.
  std::error_code ec;
  fs::create_directory_symlink(s.path() / "new", s.path() / "link", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  EXPECT_EQ(platform::create_folder(s.path() / "link", true), FolderResult::failed);
  fs::create_symlink(s.path() / "elsewhere", s.path() / "new" / "file.txt");
  platform::OutputFile through_link;
#ifndef _WIN32
  EXPECT_FALSE(through_link.open(s.path() / "new" / "file.txt"));
  EXPECT_FALSE(fs::exists(s.path() / "elsewhere"));
#endif
}

TEST(Platform, ErrorTextsAreTheSystemsOwnWithoutALineBreak) {
#ifdef _WIN32
  const platform::ErrorCode codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
                                       ERROR_SHARING_VIOLATION};
#else
  const platform::ErrorCode codes[] = {ENOENT, EACCES, ENOSPC};
#endif
  for (const platform::ErrorCode code : codes) {
    SCOPED_TRACE(code);
    const std::string text = platform::error_text(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

TEST(Platform, RemovingATreeTakesEverythingInIt) {
  TempDir s;
  fs::create_directories(s.path() / "t" / "a" / "b");
  platform::OutputFile file;
  ASSERT_TRUE(file.open(s.path() / "t" / "a" / "b" / "x"));
  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(file.write(bytes, sizeof bytes));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(fs::file_size(s.path() / "t" / "a" / "b" / "x"), 3u);
  EXPECT_TRUE(platform::remove_tree(s.path() / "t"));
  EXPECT_FALSE(fs::exists(s.path() / "t"));
  EXPECT_TRUE(platform::remove_tree(s.path() / "never there"));
}

}  // namespace
}  // namespace qv::onefile
