// Deleting a folder with everything in it, where some of it may still be open. Each name is
// tried once: where Windows keeps the name of a deleted file until its last handle closes (on
// Wine, on file systems without POSIX delete semantics), std::filesystem::remove_all of
// mingw-w64's libstdc++ finds the same name again and deletes it forever. Never throws.
#pragma once

#include <filesystem>

namespace qv {

// Deletes `path` (a folder and everything below it, or a single file); whether nothing of it
// is left. A name that cannot be deleted now stays, and so do the folders above it.
bool remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace qv
