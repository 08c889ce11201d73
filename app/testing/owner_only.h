// Test support for Windows: whether a file or folder is for its owner alone, read from its
// access list. Header only, for the tests of the program and of the launcher alike.
#pragma once

#ifdef _WIN32
#include <windows.h>
// These need the declarations of <windows.h> first.
#include <aclapi.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// What lets anyone but the current user (and the system itself) in, or what the object takes
// from its folder's permissions; "" when its permissions are its own and for the user alone.
inline std::string who_else_may_enter(const std::filesystem::path& path) {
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

}  // namespace qv

#endif
