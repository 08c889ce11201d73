/*
 * Returns the setting's folder converted from UTF-8, or the default folder when the setting is
 * empty.
 */
#include "copier/output_folder.h"

#include "app/environment.h"

namespace qv {

std::filesystem::path output_folder(std::string_view setting,
                                    const std::filesystem::path& default_dir) {
  return setting.empty() ? default_dir : utf8_to_path(setting);
}

}  // namespace qv
