/*
 * Tests parse_ack on fixed cases, on random bytes and on a megabyte-long line. Tests read_ack on a
 * real file, an empty one, a missing one and a folder.
 */
#include "bridge/ack_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "app/testing/temp_dir.h"

namespace qv {
namespace {

// A line "=x" is kept under the empty key. The UTF-16 case fails because NUL bytes sit between the
// key's letters, so no key reads "UID".
TEST(ParseAck, Lines) {
  const struct {
    const char* name;
    std::string bytes;
    AckFields want;  // empty: no acknowledgement
  } cases[] = {
      {"plain",
       "UID=17\r\nTERMINAL=MT5\r\nSTATUS=OK\r\n",
       {{"UID", "17"}, {"TERMINAL", "MT5"}, {"STATUS", "OK"}}},
      {"lower-case key, spaces", "  uid = 17 \n", {{"UID", "17"}}},
      {"first = splits",
       "UID=3\nDETAIL= price=4272.0 sl=4265 \n",
       {{"UID", "3"}, {"DETAIL", "price=4272.0 sl=4265"}}},
      {"later key wins", "UID=1\nstatus=OK\nSTATUS=FAILED\n", {{"UID", "1"}, {"STATUS", "FAILED"}}},
      {"every line end",
       "UID=1\rA=2\nB=3\r\nC=4",
       {{"UID", "1"}, {"A", "2"}, {"B", "3"}, {"C", "4"}}},
      {"lines without = ignored", "hello\nUID=9\n\n=x\n", {{"UID", "9"}, {"", "x"}}},
      {"Latin-1 bytes",
       "UID=2\nD\xE9tail=caf\xE9 \xA9\n",
       {{"UID", "2"}, {"D\xC3\x89TAIL", "caf\xC3\xA9 \xC2\xA9"}}},
      {"Latin-1 blanks trimmed", "\xA0UID=5\x85\n", {{"UID", "5"}}},
      {"empty uid", "UID=\nSTATUS=OK\n", {}},
      {"blank uid", "UID=   \n", {}},
      {"no uid", "STATUS=OK\nTERMINAL=MT4\n", {}},
      {"empty file", "", {}},
      {"UTF-16 text",
       std::string("U\0I\0D\0=\0"
                   "1\0",
                   10),
       {}},
  };
  for (const auto& c : cases) {
    const auto got = parse_ack(c.bytes);
    if (c.want.empty()) {
      EXPECT_FALSE(got) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

TEST(ParseAck, HostileBytesNeverFail) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 2040 bytes in steps of 8.
    std::string bytes(static_cast<size_t>(byte(rng)) * 8, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(rng));
    // The leading LF starts a fresh line, and because this UID line is last it wins over any UID
    // the random bytes happened to form.
    if (round % 2) bytes += "\nUID=77\n";
    const auto got = parse_ack(bytes);
    if (round % 2) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->at("UID"), "77");
    }
  }
  // A megabyte on one line, key and value.
  const std::string big(1 << 20, 'v');
  // The second line's key is a megabyte of 'v', upper-cased, so the map holds exactly UID and that
  // key.
  const auto got = parse_ack("UID=" + big + "\r\n" + big + "=x\n");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at("UID").size(), big.size());
  EXPECT_EQ(got->size(), 2u);
}

TEST(ReadAck, ReadsAFileAndThrowsWhenItCannot) {
  TempDir dir;
  write_file(dir / "qvack_MT5_1.txt", "UID=1\r\nSTATUS=OK\r\n");
  const auto ack = read_ack(dir / "qvack_MT5_1.txt");
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->at("STATUS"), "OK");

  write_file(dir / "qvack_empty.txt", "");
  // An empty file reads without error but has no UID, so the result is empty rather than an
  // exception.
  EXPECT_FALSE(read_ack(dir / "qvack_empty.txt"));
  EXPECT_THROW(read_ack(dir / "qvack_missing.txt"), std::filesystem::filesystem_error);
  std::filesystem::create_directory(dir / "qvack_dir.txt");
  // A folder named like an acknowledgement file throws just as a missing file does.
  EXPECT_THROW(read_ack(dir / "qvack_dir.txt"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace qv
