#include "launcher/archive_reader.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "launcher/archive_format.h"

namespace qv::onefile {

struct ArchiveReader::Decoder {
  struct Free {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
  };
  std::unique_ptr<ZSTD_DCtx, Free> dctx;
  std::unique_ptr<std::uint8_t[]> buffer;
  ZSTD_inBuffer in{};
  std::size_t begin = 0;       // next unread byte in the buffer
  std::size_t end = 0;         // bytes in the buffer
  bool last_was_full = false;  // the last step filled the buffer: more may be pending
  bool frame_done = false;     // the decoder reported the end of the frame
};

ArchiveReader::ArchiveReader(std::span<const std::uint8_t> attached) : attached_(attached) {}
ArchiveReader::~ArchiveReader() = default;

ReadStatus ArchiveReader::open() {
  if (attached_.size() < sizeof kSignature ||
      std::memcmp(attached_.data(), kSignature, sizeof kSignature) != 0)
    return ReadStatus::bad_signature;
  try {
    decoder_ = std::make_unique<Decoder>();
    decoder_->buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kOutputBufferSize);
  } catch (const std::bad_alloc&) {
    decoder_.reset();
    return ReadStatus::no_memory;
  }
  decoder_->dctx.reset(ZSTD_createDCtx());
  if (!decoder_->dctx) {
    decoder_.reset();
    return ReadStatus::no_memory;
  }
  decoder_->in = {attached_.data() + sizeof kSignature, attached_.size() - sizeof kSignature, 0};
  return ReadStatus::ok;
}

void ArchiveReader::close() { decoder_.reset(); }

std::size_t ArchiveReader::consumed() const {
  return decoder_ ? sizeof kSignature + decoder_->in.pos : 0;
}

ReadStatus ArchiveReader::refill() {
  Decoder& d = *decoder_;
  // Keep stepping while no byte comes out but input remains or the decoder may hold more.
  while (d.in.pos < d.in.size || d.last_was_full) {
    ZSTD_outBuffer out{d.buffer.get(), kOutputBufferSize, 0};
    const std::size_t rc = ZSTD_decompressStream(d.dctx.get(), &out, &d.in);
    if (ZSTD_isError(rc)) return ReadStatus::corrupt;
    d.frame_done = rc == 0;
    d.last_was_full = out.pos == kOutputBufferSize;
    d.begin = 0;
    d.end = out.pos;
    if (out.pos > 0) return ReadStatus::ok;
  }
  return ReadStatus::corrupt;
}

ReadStatus ArchiveReader::next_piece(std::size_t max, const std::uint8_t*& data, std::size_t& got) {
  got = 0;
  if (!decoder_) return ReadStatus::corrupt;
  Decoder& d = *decoder_;
  if (d.begin == d.end) {
    if (ReadStatus s = refill(); s != ReadStatus::ok) return s;
  }
  got = std::min(max, d.end - d.begin);
  data = d.buffer.get() + d.begin;
  d.begin += got;
  return ReadStatus::ok;
}

ReadStatus ArchiveReader::finish() {
  if (!decoder_) return ReadStatus::corrupt;
  Decoder& d = *decoder_;
  if (d.begin != d.end) return ReadStatus::corrupt;
  if (d.frame_done && d.in.pos == d.in.size) return ReadStatus::ok;
  // Whatever is left must decode to nothing and close the frame.
  if (refill() == ReadStatus::ok) return ReadStatus::corrupt;
  return d.frame_done && d.in.pos == d.in.size ? ReadStatus::ok : ReadStatus::corrupt;
}

ReadStatus ArchiveReader::read(void* out, std::size_t size) {
  auto* dst = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    const std::uint8_t* data = nullptr;
    std::size_t got = 0;
    if (ReadStatus s = next_piece(size, data, got); s != ReadStatus::ok) return s;
    std::memcpy(dst, data, got);
    dst += got;
    size -= got;
  }
  return ReadStatus::ok;
}

ReadStatus ArchiveReader::read_path(std::u16string& path) {
  path.clear();
  for (;;) {
    std::uint8_t unit[2];
    if (ReadStatus s = read(unit, 2); s != ReadStatus::ok) return s;
    const auto u = static_cast<char16_t>(unit[0] | (unit[1] << 8));
    if (u == 0) return ReadStatus::ok;
    if (path.size() == kMaxPathUnits) return ReadStatus::corrupt;
    path.push_back(u);
  }
}

ReadStatus ArchiveReader::read_u64(std::uint64_t& value) {
  std::uint8_t bytes[8];
  if (ReadStatus s = read(bytes, 8); s != ReadStatus::ok) return s;
  value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return ReadStatus::ok;
}

}  // namespace qv::onefile
