#include "app/remove_tree.h"

#include <vector>

namespace qv {

namespace fs = std::filesystem;

bool remove_tree(const fs::path& path) noexcept {
  try {
    std::error_code ec;
    // Every name first, parents before children, then deleted children first: the listing
    // ends whatever the deletions leave behind.
    std::vector<fs::path> names;
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      names.push_back(it->path());
    }
    for (auto name = names.rbegin(); name != names.rend(); ++name) fs::remove(*name, ec);
    fs::remove(path, ec);
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
  } catch (const std::exception&) {
    return false;  // out of memory for the listing
  }
}

}  // namespace qv
