// The one-file archive: the signature "KAY", then one zstd frame whose stream is a list of
// entries (UTF-16LE path ended by a 0x0000 unit, 64-bit little-endian size, the bytes) closed
// by a single 0x0000 unit. Shared by the packer and the launcher.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::onefile {

inline constexpr unsigned char kSignature[3] = {'K', 'A', 'Y'};
// Longest entry path, in UTF-16 units, not counting its terminating 0x0000.
inline constexpr std::size_t kMaxPathUnits = 4096;
// The launcher decompresses through one buffer of this size and writes in pieces of at most
// kWritePiece bytes, so its memory does not grow with the archive.
inline constexpr std::size_t kOutputBufferSize = 131072;
inline constexpr std::size_t kWritePiece = 32768;

}  // namespace qv::onefile
