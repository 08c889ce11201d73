// Writes a one-file archive: the signature, then one zstd frame holding the entries in the
// order they are added and the end marker. Used by the build-time packer and by tests.
// Throws std::runtime_error on compression or output errors.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace qv::onefile {

class ArchiveWriter {
 public:
  // `level` is the zstd compression level.
  ArchiveWriter(std::ostream& out, int level);
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter();

  // Adds one entry. `path` is the entry's path as stored (folder levels separated by "\");
  // it must be non-empty, hold no 0x0000 unit and at most 4096 units.
  void add(std::u16string_view path, std::uint64_t size, std::istream& content);
  void add(std::u16string_view path, std::string_view content);
  // Writes the end marker and closes the frame. Nothing may be added afterwards.
  void finish();

 private:
  struct Stream;
  void put(const void* data, std::size_t size);
  std::ostream& out_;
  std::unique_ptr<Stream> stream_;
  bool finished_ = false;
};

}  // namespace qv::onefile
