// Conversions between the archive's UTF-16 paths, UTF-8 and the platform's native strings
// (UTF-16 on Windows, UTF-8 bytes elsewhere). Invalid input becomes U+FFFD; nothing throws
// but std::bad_alloc.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::onefile {

using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;

std::string utf16_to_utf8(std::u16string_view units);
std::u16string utf8_to_utf16(std::string_view text);
// A wide string of either width (UTF-16 on Windows, UTF-32 elsewhere) to UTF-8, and back.
std::string wide_to_utf8(std::wstring_view text);
std::wstring utf8_to_wide(std::string_view text);

// A wide path (as run_code receives the module's path) as a file-system path. The standard
// conversion from wchar_t goes through the C library's locale, which under the default "C"
// locale refuses every non-ASCII character.
std::filesystem::path wide_to_path(std::wstring_view text);

NativeString utf16_to_native(std::u16string_view units);
std::string native_to_utf8(const NativeString& text);
NativeString utf8_to_native(std::string_view text);
// An ASCII literal in the native character type.
NativeString native(std::string_view ascii);
// How many UTF-16 units the native text takes.
std::size_t utf16_length(const NativeString& text);

}  // namespace qv::onefile
