// Where signal files go: the one reading of the output-folder setting, for the listener, the
// manual sender and the acknowledgement scan alike. Pure.
#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

// The folder the setting names (UTF-8, as config.json keeps it; converted with utf8_to_path so
// that non-ASCII folders work on Windows too), or `default_dir` when the setting is empty.
std::filesystem::path output_folder(std::string_view setting,
                                    const std::filesystem::path& default_dir);

}  // namespace qv
