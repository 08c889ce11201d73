/*
 * Creates a uniquely named folder under the system's temporary folder for one test and removes it
 * with its contents afterwards, and gives tests whole-file read and write. Before handing the tree
 * to remove_tree, the destructor restores owner permissions on every folder in it.
 */
#include "app/testing/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "app/remove_tree.h"

namespace qv {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("qv_test_" + std::to_string(random()));
    // create_directory returns false when the name already exists, so a clash just tries another
    // random name; any other error throws out of the constructor.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without write permission behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Permissions are added before increment() steps into this folder, so the iterator can then
    // open it; errors land in ec and are ignored so the destructor does not throw.
    if (it->is_directory(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  remove_tree(path_);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Checked after the write, because a file that failed to open also leaves the stream failed, so
  // both cases throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qv
