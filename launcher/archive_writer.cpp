/*
 * Writes the archive as the signature in the clear, followed by a single zstd stream with
 * checksums turned on. After the constructor, every byte goes through put, which feeds the
 * compressor and writes whatever output it produces. Each entry is its path as little-endian
 * UTF-16 units, two zero bytes, the size as eight little-endian bytes, and then the content.
 * finish adds two more zero bytes, an empty path that marks the end, and flushes the frame with
 * ZSTD_e_end. Stream keeps the zstd types out of the header.
 */
#include "launcher/archive_writer.h"

#include <zstd.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "launcher/archive_format.h"

namespace qv::onefile {

// The output buffer has the size zstd recommends for streaming, and put and finish drain it on
// each pass.
struct ArchiveWriter::Stream {
  struct Free {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
  };
  std::unique_ptr<ZSTD_CCtx, Free> cctx{ZSTD_createCCtx()};
  std::vector<char> out = std::vector<char>(ZSTD_CStreamOutSize());
};

namespace {
void check(std::size_t code) {
  if (ZSTD_isError(code)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(code));
}
}  // namespace

ArchiveWriter::ArchiveWriter(std::ostream& out, int level)
    : out_(out), stream_(std::make_unique<Stream>()) {
  if (!stream_->cctx) throw std::runtime_error("zstd: cannot create a compression context");
  check(ZSTD_CCtx_setParameter(stream_->cctx.get(), ZSTD_c_compressionLevel, level));
  check(ZSTD_CCtx_setParameter(stream_->cctx.get(), ZSTD_c_checksumFlag, 1));
  // Written before any compressed byte, so it sits in front of the zstd frame magic.
  out_.write(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::put(const void* data, std::size_t size) {
  ZSTD_inBuffer in{data, size, 0};
  // Runs until the compressor has taken all the input; ZSTD_e_continue may produce no output on a
  // pass, in which case zero bytes are written.
  while (in.pos < in.size) {
    ZSTD_outBuffer o{stream_->out.data(), stream_->out.size(), 0};
    check(ZSTD_compressStream2(stream_->cctx.get(), &o, &in, ZSTD_e_continue));
    out_.write(stream_->out.data(), static_cast<std::streamsize>(o.pos));
  }
  // The stream's state is checked once, after all the writes for this call.
  if (!out_) throw std::runtime_error("cannot write the archive");
}

void ArchiveWriter::add(std::u16string_view path, std::uint64_t size, std::istream& content) {
  if (finished_) throw std::logic_error("archive already finished");
  if (path.empty() || path.size() > kMaxPathUnits || path.find(u'\0') != path.npos)
    throw std::invalid_argument("bad archive entry path");
  std::vector<unsigned char> head;
  // Low byte first: for example, 0x00E9 becomes E9 00.
  for (char16_t u : path) {
    head.push_back(static_cast<unsigned char>(u & 0xFF));
    head.push_back(static_cast<unsigned char>(u >> 8));
  }
  // The two zero bytes end the path; because a path may hold no 0x0000 unit and may not be empty,
  // this ending can never be mistaken for the end marker.
  head.push_back(0);
  head.push_back(0);
  // Little-endian: a size of 300 becomes 2C 01 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) head.push_back(static_cast<unsigned char>(size >> (8 * i)));
  put(head.data(), head.size());
  std::vector<char> piece(1 << 16);
  std::uint64_t left = size;
  while (left > 0) {
    const auto want = static_cast<std::streamsize>(left < piece.size() ? left : piece.size());
    content.read(piece.data(), want);
    // A content stream shorter than the declared size throws rather than write fewer bytes than
    // the header announced.
    if (content.gcount() != want) throw std::runtime_error("entry content shorter than its size");
    put(piece.data(), static_cast<std::size_t>(want));
    left -= static_cast<std::uint64_t>(want);
  }
}

void ArchiveWriter::add(std::u16string_view path, std::string_view content) {
  std::istringstream in{std::string(content)};
  add(path, content.size(), in);
}

void ArchiveWriter::finish() {
  // A second call does nothing.
  if (finished_) return;
  const unsigned char end[2] = {0, 0};
  put(end, sizeof end);
  ZSTD_inBuffer in{nullptr, 0, 0};
  std::size_t remaining;
  // With ZSTD_e_end the return value counts the bytes still to be flushed, so the loop runs until
  // it reaches 0.
  do {
    ZSTD_outBuffer o{stream_->out.data(), stream_->out.size(), 0};
    remaining = ZSTD_compressStream2(stream_->cctx.get(), &o, &in, ZSTD_e_end);
    check(remaining);
    out_.write(stream_->out.data(), static_cast<std::streamsize>(o.pos));
  } while (remaining != 0);
  out_.flush();
  if (!out_) throw std::runtime_error("cannot write the archive");
  // This is set only after every step has succeeded; if any step throws, the flag stays false.
  finished_ = true;
}

}  // namespace qv::onefile
