#include "launcher/archive_reader.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "launcher/archive_format.h"

namespace qv::onefile {

namespace {
// Buffers the decoding thread may fill ahead of the reader.
constexpr std::size_t kAheadBuffers = 4;
}  // namespace

// The decoding thread and the buffers it fills. The thread owns the decoder's context and
// input while it runs; the reader takes filled buffers in order and hands each back when it
// asks for the next.
struct ArchiveReader::Ahead {
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_ptr<std::uint8_t[]> buffers[kAheadBuffers];
  std::size_t sizes[kAheadBuffers] = {};
  std::size_t filled = 0;  // buffers filled so far
  std::size_t taken = 0;   // buffers the reader has taken (the last one may still be in use)
  bool ended = false;      // no more buffers will come
  ReadStatus status = ReadStatus::kOk;
  bool stop = false;
  std::atomic<std::size_t> input_pos{0};
  std::thread thread;
};

struct ArchiveReader::Decoder {
  struct Free {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
  };
  std::unique_ptr<ZSTD_DCtx, Free> dctx;
  std::unique_ptr<std::uint8_t[]> buffer;
  ZSTD_inBuffer in{};
  std::size_t begin = 0;               // next unread byte in the buffer
  std::size_t end = 0;                 // bytes in the buffer
  bool last_was_full = false;          // the last step filled the buffer: more may be pending
  bool frame_done = false;             // the decoder reported the end of the frame
  const std::uint8_t* data = nullptr;  // the buffer being read
  std::unique_ptr<Ahead> ahead;
  bool holding = false;  // the reader reads one of the thread's buffers
};

ArchiveReader::ArchiveReader(std::span<const std::uint8_t> attached) : attached_(attached) {}
ArchiveReader::~ArchiveReader() { close(); }

ReadStatus ArchiveReader::open() {
  if (attached_.size() < sizeof kSignature ||
      std::memcmp(attached_.data(), kSignature, sizeof kSignature) != 0)
    return ReadStatus::kBadSignature;
  try {
    decoder_ = std::make_unique<Decoder>();
    decoder_->buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kOutputBufferSize);
  } catch (const std::bad_alloc&) {
    decoder_.reset();
    return ReadStatus::kNoMemory;
  }
  decoder_->dctx.reset(ZSTD_createDCtx());
  if (!decoder_->dctx) {
    decoder_.reset();
    return ReadStatus::kNoMemory;
  }
  decoder_->in = {attached_.data() + sizeof kSignature, attached_.size() - sizeof kSignature, 0};
  decoder_->data = decoder_->buffer.get();
  return ReadStatus::kOk;
}

bool ArchiveReader::decode_ahead() {
  if (!decoder_ || decoder_->ahead || decoder_->begin != decoder_->end) return false;
  Decoder& d = *decoder_;
  try {
    auto ahead = std::make_unique<Ahead>();
    for (auto& b : ahead->buffers)
      b = std::make_unique_for_overwrite<std::uint8_t[]>(kOutputBufferSize);
    Ahead& a = *ahead;
    a.thread = std::thread([&d, &a] {
      for (;;) {
        std::unique_lock lock(a.mutex);
        a.changed.wait(lock, [&] { return a.stop || a.filled - a.taken < kAheadBuffers; });
        if (a.stop) return;
        const std::size_t slot = a.filled % kAheadBuffers;
        lock.unlock();
        std::size_t size = 0;
        const ReadStatus s = decode_step(d, a.buffers[slot].get(), size);
        a.input_pos.store(d.in.pos);
        lock.lock();
        if (s != ReadStatus::kOk || size == 0) {
          a.ended = true;
          a.status = s;
          a.changed.notify_all();
          return;
        }
        a.sizes[slot] = size;
        ++a.filled;
        a.changed.notify_all();
      }
    });
    d.ahead = std::move(ahead);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ArchiveReader::close() {
  if (decoder_ && decoder_->ahead) {
    Ahead& a = *decoder_->ahead;
    {
      std::lock_guard lock(a.mutex);
      a.stop = true;
    }
    a.changed.notify_all();
    if (a.thread.joinable()) a.thread.join();
  }
  decoder_.reset();
}

std::size_t ArchiveReader::consumed() const {
  if (!decoder_) return 0;
  if (decoder_->ahead) return sizeof kSignature + decoder_->ahead->input_pos.load();
  return sizeof kSignature + decoder_->in.pos;
}

// One decoding step into `out` (kOutputBufferSize bytes): ok with `size` bytes, 0 only when
// the input is used up and the decoder holds nothing more; corrupt on a decoding error.
ReadStatus ArchiveReader::decode_step(Decoder& d, std::uint8_t* out_buffer, std::size_t& size) {
  size = 0;
  // Keep stepping while no byte comes out but input remains or the decoder may hold more.
  while (d.in.pos < d.in.size || d.last_was_full) {
    ZSTD_outBuffer out{out_buffer, kOutputBufferSize, 0};
    const std::size_t rc = ZSTD_decompressStream(d.dctx.get(), &out, &d.in);
    if (ZSTD_isError(rc)) return ReadStatus::kCorrupt;
    d.frame_done = rc == 0;
    d.last_was_full = out.pos == kOutputBufferSize;
    size = out.pos;
    if (out.pos > 0) return ReadStatus::kOk;
  }
  return ReadStatus::kOk;
}

ReadStatus ArchiveReader::refill() {
  Decoder& d = *decoder_;
  d.begin = 0;
  d.end = 0;
  if (!d.ahead) {
    d.data = d.buffer.get();
    const ReadStatus s = decode_step(d, d.buffer.get(), d.end);
    return s == ReadStatus::kOk && d.end == 0 ? ReadStatus::kCorrupt : s;
  }
  Ahead& a = *d.ahead;
  std::unique_lock lock(a.mutex);
  // The buffer read so far goes back to the thread.
  if (d.holding) ++a.taken;
  d.holding = false;
  a.changed.notify_all();
  a.changed.wait(lock, [&] { return a.filled > a.taken || a.ended; });
  // Wanted more, but the stream has ended (or broke).
  if (a.filled == a.taken) return ReadStatus::kCorrupt;
  const std::size_t slot = a.taken % kAheadBuffers;
  d.holding = true;
  d.data = a.buffers[slot].get();
  d.end = a.sizes[slot];
  return ReadStatus::kOk;
}

ReadStatus ArchiveReader::next_piece(std::size_t max, const std::uint8_t*& data, std::size_t& got) {
  got = 0;
  if (!decoder_) return ReadStatus::kCorrupt;
  Decoder& d = *decoder_;
  if (d.begin == d.end) {
    if (ReadStatus s = refill(); s != ReadStatus::kOk) return s;
  }
  got = std::min(max, d.end - d.begin);
  data = d.data + d.begin;
  d.begin += got;
  return ReadStatus::kOk;
}

ReadStatus ArchiveReader::finish() {
  if (!decoder_) return ReadStatus::kCorrupt;
  Decoder& d = *decoder_;
  if (d.begin != d.end) return ReadStatus::kCorrupt;
  if (d.ahead) {
    // The thread ends after the last byte; whatever it decoded must be nothing more.
    if (refill() == ReadStatus::kOk) return ReadStatus::kCorrupt;
    d.ahead->thread.join();
    const bool clean = d.ahead->status == ReadStatus::kOk && d.frame_done && d.in.pos == d.in.size;
    d.data = d.buffer.get();
    d.ahead.reset();
    return clean ? ReadStatus::kOk : ReadStatus::kCorrupt;
  }
  if (d.frame_done && d.in.pos == d.in.size) return ReadStatus::kOk;
  // Whatever is left must decode to nothing and close the frame.
  if (refill() == ReadStatus::kOk) return ReadStatus::kCorrupt;
  return d.frame_done && d.in.pos == d.in.size ? ReadStatus::kOk : ReadStatus::kCorrupt;
}

ReadStatus ArchiveReader::read(void* out, std::size_t size) {
  auto* dst = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    const std::uint8_t* data = nullptr;
    std::size_t got = 0;
    if (ReadStatus s = next_piece(size, data, got); s != ReadStatus::kOk) return s;
    std::memcpy(dst, data, got);
    dst += got;
    size -= got;
  }
  return ReadStatus::kOk;
}

ReadStatus ArchiveReader::read_path(std::u16string& path) {
  path.clear();
  for (;;) {
    std::uint8_t unit[2];
    if (ReadStatus s = read(unit, 2); s != ReadStatus::kOk) return s;
    const auto u = static_cast<char16_t>(unit[0] | (unit[1] << 8));
    if (u == 0) return ReadStatus::kOk;
    if (path.size() == kMaxPathUnits) return ReadStatus::kCorrupt;
    path.push_back(u);
  }
}

ReadStatus ArchiveReader::read_u64(std::uint64_t& value) {
  std::uint8_t bytes[8];
  if (ReadStatus s = read(bytes, 8); s != ReadStatus::kOk) return s;
  value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return ReadStatus::kOk;
}

}  // namespace qv::onefile
