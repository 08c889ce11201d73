/*
 * Round-trip tests for the one-file archive: pack builds an archive in memory through
 * ArchiveWriter, and unpack reads it back. Reading goes open, then an optional decode_ahead, then
 * for each entry read_path, read_u64 for the size and next_piece until that many bytes have
 * arrived, and finish once an empty path appears. The tests check the leading bytes, that varied
 * entries come back unchanged with and without the decoding thread, that damaged archives give the
 * expected ReadStatus, and that the writer refuses paths the format cannot hold.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "launcher/archive_format.h"
#include "launcher/archive_reader.h"
#include "launcher/archive_writer.h"

namespace qv::onefile {
namespace {

// Level 3 is the zstd level; finish() must run before out.str(), or the end marker and the frame's
// closing bytes would be missing.
std::string pack(const std::vector<std::pair<std::u16string, std::string>>& entries) {
  std::ostringstream out;
  ArchiveWriter writer(out, 3);
  for (const auto& [path, content] : entries) writer.add(path, content);
  writer.finish();
  return out.str();
}

// A view over the string's own storage, not a copy, so the reader built on it must not outlive the
// string.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every entry read back through the reader's own calls, or the first failure; `ahead`: with
// the decoding thread.
ReadStatus unpack(const std::string& archive,
                  std::vector<std::pair<std::u16string, std::string>>& got, bool ahead) {
  ArchiveReader reader(bytes(archive));
  if (ReadStatus s = reader.open(); s != ReadStatus::kOk) return s;
  // A false decode_ahead is reported here as kNoMemory, so the caller sees it as an ordinary
  // status.
  if (ahead && !reader.decode_ahead()) return ReadStatus::kNoMemory;
  for (;;) {
    std::u16string path;
    if (ReadStatus s = reader.read_path(path); s != ReadStatus::kOk) return s;
    // An empty path is the end marker; finish() then gives the status for whatever is left of the
    // frame.
    if (path.empty()) return reader.finish();
    std::uint64_t size = 0;
    if (ReadStatus s = reader.read_u64(size); s != ReadStatus::kOk) return s;
    std::string content;
    while (content.size() < size) {
      const std::uint8_t* data = nullptr;
      std::size_t n = 0;
      // Asks for the remainder or kWritePiece, whichever is smaller, so no request runs past the
      // end of the entry.
      const std::size_t want = std::min<std::uint64_t>(size - content.size(), kWritePiece);
      if (ReadStatus s = reader.next_piece(want, data, n); s != ReadStatus::kOk) return s;
      // A piece may be shorter than asked for; the loop keeps going until the declared size is
      // reached.
      EXPECT_LE(n, kWritePiece);
      content.append(reinterpret_cast<const char*>(data), n);
    }
    got.emplace_back(path, content);
  }
}

TEST(Archive, LayoutOfASmallArchive) {
  // The signature comes first and uncompressed, and the zstd frame begins right after it at offset
  // 3.
  const std::string a = pack({{u"M.dll", "ab"}});
  ASSERT_GE(a.size(), 7u);
  EXPECT_EQ(a.substr(0, 3), "KAY");
  EXPECT_EQ(a.substr(3, 4), "\x28\xB5\x2F\xFD");  // the zstd frame magic
}

TEST(Archive, EntriesComeBackInOrderWhateverTheirSize) {
  // Longer than three output buffers plus an odd tail, so reads cross buffer boundaries; the
  // multiplied index keeps the bytes from all being equal.
  std::string big(3 * kOutputBufferSize + 12345, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  const std::vector<std::pair<std::u16string, std::string>> entries = {
      {u"Quorvane.dll", "module"},
      {u"empty", ""},
      {u"tk8.6\\ttk\\big.bin", big},
      {u"\u00e9t\u00e9\\\U0001F600.txt", "x"},
      {std::u16string(kMaxPathUnits, u'p'), "longest path"},
  };
  const std::string archive = pack(entries);
  // The same archive is read twice, once by the calling thread and once with decoding ahead, and
  // both must give identical entries.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead);
    std::vector<std::pair<std::u16string, std::string>> got;
    EXPECT_EQ(unpack(archive, got, ahead), ReadStatus::kOk);
    EXPECT_EQ(got, entries);
  }
}

TEST(Archive, DamagedArchives) {
  // The large first entry makes the frame long enough that cutting it in half or flipping a byte
  // in the middle lands inside compressed data.
  const std::string sound = pack({{u"Quorvane.dll", std::string(100000, 'm')}, {u"b", "bb"}});
  std::string wrong_first = sound;
  wrong_first[0] = 'X';
  std::string flipped = sound;
  // XOR with 0x55 always changes the byte; the writer turns on the zstd checksum, and the case
  // expects kCorrupt.
  flipped[sound.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    std::string archive;
    ReadStatus want;
  } cases[] = {
      {"wrong first byte", wrong_first, ReadStatus::kBadSignature},
      {"signature only", "KAY", ReadStatus::kCorrupt},
      {"too short", "KA", ReadStatus::kBadSignature},
      {"truncated in the middle", sound.substr(0, 3 + (sound.size() - 3) / 2),
       ReadStatus::kCorrupt},
      {"last byte missing", sound.substr(0, sound.size() - 1), ReadStatus::kCorrupt},
      {"a byte changed", flipped, ReadStatus::kCorrupt},
      {"not zstd", "KAYhello world", ReadStatus::kCorrupt},
  };
  for (const bool ahead : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (ahead ? ", decoded ahead" : ""));
      std::vector<std::pair<std::u16string, std::string>> got;
      EXPECT_EQ(unpack(c.archive, got, ahead), c.want);
    }
  }
}

TEST(Archive, WriterRefusesPathsTheFormatCannotHold) {
  std::ostringstream out;
  ArchiveWriter writer(out, 1);
  EXPECT_THROW(writer.add(u"", "x"), std::invalid_argument);
  EXPECT_THROW(writer.add(std::u16string(kMaxPathUnits + 1, u'p'), "x"), std::invalid_argument);
  // The explicit length 3 keeps the embedded zero unit, which a plain literal would end at.
  EXPECT_THROW(writer.add(std::u16string(u"a\0b", 3), "x"), std::invalid_argument);
}

}  // namespace
}  // namespace qv::onefile
