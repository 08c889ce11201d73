// qv-pack: writes a one-file archive at build time.
//   qv-pack OUTPUT [--level N] ENTRY=FILE... [--tree PREFIX=FOLDER]...
// ENTRY is the path stored in the archive ("/" becomes "\"); the first entry given is the
// application module. --tree adds every file below FOLDER under PREFIX, in name order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/archive_writer.h"
#include "launcher/text.h"

namespace {

namespace fs = std::filesystem;
using qv::onefile::ArchiveWriter;

std::u16string stored_path(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return qv::onefile::utf8_to_utf16(name);
}

void add_file(ArchiveWriter& writer, const std::string& name, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  writer.add(stored_path(name), fs::file_size(file), in);
}

void add_tree(ArchiveWriter& writer, const std::string& prefix, const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files)
    add_file(writer, prefix + "/" + fs::relative(f, folder).generic_string(), f);
}

std::pair<std::string, std::string> split(const std::string& entry) {
  const auto eq = entry.find('=');
  if (eq == std::string::npos || eq == 0) throw std::runtime_error("expected NAME=PATH: " + entry);
  return {entry.substr(0, eq), entry.substr(eq + 1)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: qv-pack OUTPUT [--level N] ENTRY=FILE... [--tree PREFIX=FOLDER]...\n";
    return 2;
  }
  const fs::path output = argv[1];
  const fs::path partial = output.string() + ".part";
  try {
    int level = 19;
    std::vector<std::string> args(argv + 2, argv + argc);
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--level") level = std::stoi(args[i + 1]);
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot write " + partial.string());
      ArchiveWriter writer(out, level);
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--level") {
          ++i;
        } else if (args[i] == "--tree" && i + 1 < args.size()) {
          auto [prefix, folder] = split(args[++i]);
          add_tree(writer, prefix, folder);
        } else {
          auto [name, file] = split(args[i]);
          add_file(writer, name, file);
        }
      }
      writer.finish();
    }
    fs::rename(partial, output);
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(partial, ec);
    std::cerr << "qv-pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
