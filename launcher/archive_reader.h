// Reads the launcher's attached archive as one stream: checks the signature, then hands out
// the decompressed bytes through fixed 128 KiB buffers, so memory stays the same whatever the
// archive's size. By default one buffer, refilled when the reader has taken it all; with
// decode_ahead() a thread of its own decodes into a few buffers while the caller writes out
// the ones before (two cores then share the unpacking). Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qv::onefile {

enum class ReadStatus {
  kOk,
  kBadSignature,  // the first three bytes are not "KAY"
  kNoMemory,      // the buffer or the decompression context could not be allocated
  kCorrupt,       // a decompression error, or the data ends while bytes are still wanted
};

class ArchiveReader {
 public:
  // `attached` is the whole attached data, signature included; it must outlive the reader.
  explicit ArchiveReader(std::span<const std::uint8_t> attached);
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  ~ArchiveReader();

  // Checks the signature, then allocates the buffer and the context.
  ReadStatus open();
  // After open(), before the first read: decodes on a thread of its own from here on, a few
  // buffers ahead at most. False when the thread cannot be started (reading then goes on
  // without it).
  bool decode_ahead();
  // Copies exactly `size` bytes of the stream into `out`.
  ReadStatus read(void* out, std::size_t size);
  // Reads one path, up to its 0x0000 unit; an empty result is the end marker. A path longer
  // than 4096 units is corrupt.
  ReadStatus read_path(std::u16string& path);
  ReadStatus read_u64(std::uint64_t& value);
  // Gives up to `max` bytes straight from the buffer (refilling it when empty), so content
  // can be written without another copy. `got` is 0 only on error.
  ReadStatus next_piece(std::size_t max, const std::uint8_t*& data, std::size_t& got);
  // After the end marker: checks that the frame ends there, its checksum included.
  ReadStatus finish();
  // How many bytes of the attached data the decoder has taken so far.
  std::size_t consumed() const;
  // Releases the buffer and the context early.
  void close();

 private:
  struct Decoder;
  struct Ahead;
  ReadStatus refill();
  static ReadStatus decode_step(Decoder& d, std::uint8_t* out, std::size_t& size);
  std::span<const std::uint8_t> attached_;
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace qv::onefile
