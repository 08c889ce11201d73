/*
 * Tests of State, the store that numbers signals and remembers handled message keys, each run in
 * its own temporary folder. Most tests write state.json and state.journal by hand or through a
 * store, then open a State and check its numbers, the keys it kept, the text of its files and its
 * notices. A store is usually opened inside a scope so that its destructor folds the journal into
 * state.json; the test then reads that file or opens a second store to see what a restart finds.
 * Damaged and extreme inputs are driven through case tables, one fresh folder per case.
 */
#include "copier/state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>

#include "app/json_store.h"
#include "app/testing/file_size_limit.h"
#include "app/testing/temp_dir.h"

namespace qv {
namespace {

// Writes without waiting for the disk, so the many stores these tests open stay quick.
constexpr AtomicWriteOptions kFast{.sync = false};

Json file_json(const std::filesystem::path& path) { return Json::parse(read_file(path)); }

// mark with a number takes 1, and the skip takes 0 without moving the count, so next_number() is
// 2; record must then carry exactly that 2.
TEST(State, FreshStoreNumbersFromOne) {
  TempDir dir;
  {
    State st(dir / "state.json", kFast);
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));  // loading writes nothing
    EXPECT_FALSE(st.is_seen("-100:1"));
    EXPECT_EQ(st.mark("-100:1"), 1);
    EXPECT_EQ(st.mark("-100:2", /*assign_uid=*/false), 0);
    EXPECT_EQ(st.next_number(), 2);
    st.record("-100:3", 2, "a note");
    EXPECT_TRUE(st.is_seen("-100:2"));
    // A record is one line appended to the journal; state.json is left alone.
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
    // Each record is one array line; the note is written as a third element only when there is
    // one.
    EXPECT_EQ(read_file(dir / "state.journal"),
              "[\"-100:1\",1]\n[\"-100:2\",0]\n[\"-100:3\",2,\"a note\"]\n");
    // Confirmed before the store closes, so the folded state.json has no "history_pending" member
    // and matches the exact text below.
    st.confirm_note(2);  // its history row is in place
  }
  // Closing folds the journal into state.json.
  EXPECT_FALSE(std::filesystem::exists(dir / "state.journal"));
  // next_uid 3 is one more than the highest number recorded (2), and the keys keep the order they
  // were recorded in.
  EXPECT_EQ(read_file(dir / "state.json"),
            "{\n  \"next_uid\": 3,\n  \"seen\": {\n    \"-100:1\": 1,\n    \"-100:2\": 0,\n"
            "    \"-100:3\": 2\n  }\n}");
}

// state_file_text must give byte for byte what json_text writes for the same object, for keys with
// quotes, backslashes, control characters, UTF-8, a byte that is not UTF-8 and an empty key.
TEST(State, FileTextIsWhatTheJsonStoreWrites) {
  const std::list<std::pair<std::string, std::int64_t>> entries = {{"-1001234567890:55", 12},
                                                                   {"manual:1765000000:a1b2c3", 0},
                                                                   {"q\"uote\\back", 3},
                                                                   {"tab\there\n", 4},
                                                                   {"\xC3\xA9t\xC3\xA9", 5},
                                                                   {"bad \xFF utf8", 6},
                                                                   {"", 7}};
  Json seen = Json::object();
  for (const auto& [k, v] : entries) seen[k] = v;
  Json data = Json::object();
  data["next_uid"] = 13;
  data["seen"] = seen;
  EXPECT_EQ(State::state_file_text(13, entries), json_text(data));

  Json empty = Json::object();
  empty["next_uid"] = 1;
  empty["seen"] = Json::object();
  // An empty store still writes "seen" as an empty object next to next_uid.
  EXPECT_EQ(State::state_file_text(1, {}), json_text(empty));

  // The first two calls pass no recent copies or pending notes and expect neither member; with
  // some, each copy is a [fingerprint, date, uid] array and each note a [uid, note] pair.
  const std::deque<State::RecentCopy> recent = {{"00ff", 1765000000.5, 12}};
  const std::map<std::int64_t, std::string> pending = {{12, "2026-12-17,08:15:00,12,\"a,b\"\r\n"}};
  data["recent"] = Json::array({Json::array({"00ff", 1765000000.5, 12})});
  data["history_pending"] = Json::array({Json::array({12, pending.at(12)})});
  EXPECT_EQ(State::state_file_text(13, entries, recent, pending), json_text(data));
}

// The first store takes 1 and 2 and folds them on closing; the second reads them back, so "c" gets
// 3.
TEST(State, RestartContinuesNumberingAndRemembersKeys) {
  TempDir dir;
  {
    State st(dir / "state.json", kFast);
    st.mark("a");
    st.mark("b");
  }
  State st(dir / "state.json", kFast);
  EXPECT_TRUE(st.is_seen("a"));
  EXPECT_EQ(st.mark("c"), 3);
}

TEST(State, OldestKeyGoesFirstAndARemarkedKeyKeepsItsPlace) {
  TempDir dir;
  // A store one short of full, written the way the store writes it.
  std::string text = "{\"next_uid\": 5000, \"seen\": {";
  // Keys k0 to k4998 with numbers 1 to 4999 and next_uid 5000: one key short of kSeenLimit.
  for (int i = 0; i < 4999; ++i)
    text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i + 1);
  write_file(dir / "state.json", text + "}}");

  {
    State st(dir / "state.json", kFast);
    // k0 takes the value 0 but stays first in line, and the count stays 4999.
    EXPECT_EQ(st.mark("k0", false), 0);  // old key again: value changes, place does not
    // new1 makes exactly kSeenLimit keys, so nothing is evicted.
    EXPECT_EQ(st.mark("new1"), 5000);    // 5000 entries: nothing leaves yet
    EXPECT_TRUE(st.is_seen("k0"));
    // new2 makes 5001, so the first in line, k0, goes although it was recorded again a moment ago:
    // eviction goes by first recording, not by last use.
    EXPECT_EQ(st.mark("new2"), 5001);  // 5001st: the oldest, k0, leaves
    EXPECT_FALSE(st.is_seen("k0"));
    EXPECT_TRUE(st.is_seen("k1"));
    const auto entries = st.seen_entries();
    ASSERT_EQ(entries.size(), State::kSeenLimit);
    EXPECT_EQ(entries.front().first, "k1");
    EXPECT_EQ(entries.back(), (std::pair<std::string, std::int64_t>("new2", 5001)));
  }
  // Read back from state.json and the journal alike, the store is the same.
  {
    // The first store's destructor folded everything into state.json; this load must find the same
    // keys, k0 gone, and next 5002 (new2's 5001 plus one).
    State st(dir / "state.json", kFast);
    EXPECT_FALSE(st.is_seen("k0"));
    EXPECT_EQ(st.seen_entries().front().first, "k1");
    EXPECT_EQ(st.peek_next_uid(), 5002);
  }

  const Json saved = file_json(dir / "state.json");
  EXPECT_EQ(saved["seen"].size(), State::kSeenLimit);
  EXPECT_EQ(saved["seen"].begin().key(), "k1");
  EXPECT_EQ(saved["next_uid"], 5002);
}

TEST(State, DamagedFilesNeverMakeNumbersRepeat) {
  // Each case: a state.json (or none), the next number the load must arrive at, and how many keys
  // it must keep.
  const struct {
    const char* name;
    std::string content;  // "-" = no file
    std::int64_t next;
    size_t seen;
  } cases[] = {
      {"no file", "-", 1, 0},
      {"empty file", "", 1, 0},
      {"not JSON", "{\"next_uid\": 12, \"seen\": {\"a\"", 12, 0},
      {"binary", std::string("\xFF\xFE\0\x01", 4), 1, 0},
      {"an array", "[1, 2]", 1, 0},
      {"only next_uid", "{\"next_uid\": 57}", 57, 0},
      {"next_uid as text", "{\"next_uid\": \"57\"}", 57, 0},
      {"next_uid as whole real", "{\"next_uid\": 57.0}", 57, 0},
      {"next_uid words", "{\"next_uid\": \"abc\", \"seen\": {\"a\": 4, \"b\": 0}}", 5, 2},
      {"next_uid negative", "{\"next_uid\": -5, \"seen\": {\"a\": 4}}", 5, 1},
      {"next_uid zero", "{\"next_uid\": 0}", 1, 0},
      {"next_uid fraction", "{\"next_uid\": 3.5, \"seen\": {\"a\": 2}}", 3, 1},
      {"next_uid null", "{\"next_uid\": null}", 1, 0},
      // A number that is not a whole one once restarted numbering at 1 with an empty "seen",
      // handing out numbers the expert advisor had already seen.
      {"next_uid fraction alone", "{\"next_uid\": 57.5}", 57, 0},
      {"next_uid as text with a leading zero", "{\"next_uid\": \"057\"}", 57, 0},
      {"next_uid as text with a fraction", "{\"next_uid\": \"57.5\"}", 57, 0},
      {"next_uid in exponent form", "{\"next_uid\": 5.7e1}", 57, 0},
      {"next_uid below one", "{\"next_uid\": 0.5}", 1, 0},
      {"next_uid beyond the range", "{\"next_uid\": 1e300, \"seen\": {\"a\": 4}}", 5, 1},
      {"next_uid not a number", "{\"next_uid\": \"nan\", \"seen\": {\"a\": 4}}", 5, 1},
      {"seen number with a fraction", "{\"next_uid\": 2, \"seen\": {\"a\": 9.5}}", 10, 1},
      {"next_uid behind seen", "{\"next_uid\": 2, \"seen\": {\"a\": 9, \"b\": 1}}", 10, 2},
      {"seen not an object", "{\"next_uid\": 8, \"seen\": [1, 2]}", 8, 0},
      {"odd seen values", "{\"next_uid\": 8, \"seen\": {\"a\": \"x\", \"b\": null, \"c\": 3}}", 8,
       3},
      {"unknown members", "{\"next_uid\": 4, \"extra\": true}", 4, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.content != "-") write_file(dir / "state.json", c.content);
    {
      State st(dir / "state.json", kFast);
      EXPECT_EQ(st.peek_next_uid(), c.next) << c.name;
      EXPECT_EQ(st.seen_entries().size(), c.seen) << c.name;
      // The new key gets exactly the number that was read, so the loaded next number is the one
      // mark hands out.
      EXPECT_EQ(st.mark("new"), c.next) << c.name;
    }
    // Closing rewrites state.json whole: next_uid is one past the new key's number and unknown
    // members are dropped.
    const Json saved = file_json(dir / "state.json");  // the damaged file is replaced whole
    EXPECT_EQ(saved["next_uid"], c.next + 1) << c.name;
    EXPECT_FALSE(saved.contains("extra")) << c.name;
  }
}

// An empty, cut or overwritten state.json once made numbering start again at 1 without a word.
// It is kept for the user, what can be read of it is used, and the user is told.
TEST(State, AStateFileThatCannotBeReadWholeIsKeptAsideAndReported) {
  // Each case: unreadable contents, what must be read from them, and the notice's words for that.
  const struct {
    const char* name;
    std::string content;
    std::int64_t next;
    std::vector<std::string> keys;
    const char* told;  // what the notice says of the content
  } cases[] = {
      {"empty", "", 1, {}, "nothing could be read from it"},
      {"garbage", "\x01\x02 not json", 1, {}, "nothing could be read from it"},
      {"cut in the seen entries",
       "{\"next_uid\": 1234, \"seen\": {\"a\": 5, \"b\": 7",
       1234,
       {"a", "b"},
       "the 2 processed message(s) read from it are remembered"},
      // The number at the very end may itself be cut (1234 read as 12): not taken.
      {"cut in next_uid", "{\"next_uid\": 12", 1, {}, "nothing could be read from it"},
      {"cut in a key",
       "{\"next_uid\": 40, \"seen\": {\"a\": 39, \"b",
       40,
       {"a"},
       "the 1 processed message(s) read from it are remembered"},
      {"a nested value",
       "{\"next_uid\": 9, \"seen\": {\"a\": [1, {\"x\": 2}], \"b\": 8}, ",
       9,
       {"a", "b"},
       "the 2 processed message(s) read from it are remembered"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "state.json", c.content);
    // A fixed stamp makes the name of the kept copy known in advance.
    State st(dir / "state.json", kFast, "2026-12-17-081500");
    EXPECT_EQ(st.peek_next_uid(), c.next) << c.name;
    std::vector<std::string> keys;
    for (const auto& [key, uid] : st.seen_entries()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.name;
    const std::filesystem::path kept = dir / "state.json.unreadable-2026-12-17-081500";
    EXPECT_EQ(read_file(kept), c.content) << c.name;
    // The damaged file was moved aside rather than copied, and loading writes no new state.json.
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json")) << c.name;
    // Exactly one notice, and a second take_notices() is empty, so each damage is reported once.
    EXPECT_THAT(st.take_notices(),
                ::testing::ElementsAre(
                    "The state file " + (dir / "state.json").string() +
                    " could not be read whole. It was kept unchanged as " + kept.string() + "; " +
                    c.told + ". Signal numbers go on from #" + std::to_string(c.next) + "."))
        << c.name;
    EXPECT_TRUE(st.take_notices().empty()) << c.name << ": told once";
  }
  // A byte-order mark in front of whole JSON is no damage.
  TempDir dir;
  // The UTF-8 byte-order mark in front of whole JSON is read past without a notice.
  write_file(dir / "state.json", "\xEF\xBB\xBF{\"next_uid\": 5, \"seen\": {\"a\": 4}}");
  State st(dir / "state.json", kFast);
  EXPECT_EQ(st.peek_next_uid(), 5);
  EXPECT_TRUE(st.take_notices().empty());
}

// A changed or garbled journal line once dropped its record silently, and with it the number.
TEST(State, AJournalWithLinesThatCannotBeReadIsSavedThenKeptAside) {
  TempDir dir;
  write_file(dir / "state.json", "{\"next_uid\": 3, \"seen\": {\"old\": 2}}");
  const std::string journal = "[\"a\",3,\"row 3\"]\n[\"b\",4\n[\"c\",5]\nnot a record\n";
  write_file(dir / "state.journal", journal);
  State st(dir / "state.json", kFast, "2026-12-17-081500");
  // c's 5 is the highest readable number, so 6; b's 4 is lost but cannot come back, as 6 is above
  // it.
  EXPECT_EQ(st.peek_next_uid(), 6);
  EXPECT_TRUE(st.is_seen("a"));
  EXPECT_TRUE(st.is_seen("c"));
  const std::filesystem::path kept = dir / "state.journal.unreadable-2026-12-17-081500";
  EXPECT_EQ(read_file(kept), journal);
  // The journal was kept aside only after its readable records were saved in state.json, which is
  // why the checks below find them there.
  EXPECT_FALSE(std::filesystem::exists(dir / "state.journal"));
  // Everything readable is in state.json now, the note of #3 too.
  const Json saved = file_json(dir / "state.json");
  EXPECT_EQ(saved["next_uid"], 6);
  // old, a and c: the three readable keys.
  EXPECT_EQ(saved["seen"].size(), 3u);
  EXPECT_EQ(saved["history_pending"], Json::parse("[[3, \"row 3\"]]"));
  EXPECT_THAT(
      st.take_notices(),
      ::testing::ElementsAre("The journal " + (dir / "state.journal").string() +
                             " has 2 line(s) that cannot be read (the first is line 2). "
                             "Its other lines were saved in " +
                             (dir / "state.json").string() + ", and it was kept unchanged as " +
                             kept.string() + ". Signal numbers go on from #6."));
  EXPECT_EQ(st.mark("d"), 6);
}

// After mark("a") the next number is already 2, so raising above 1 changes nothing and returns
// false.
TEST(State, RaisingTheNumberOverOneFoundElsewhereIsSavedAndTold) {
  TempDir dir;
  {
    State st(dir / "state.json", kFast);
    st.mark("a");
    EXPECT_FALSE(st.raise_above(1, "qvsig_1.txt")) << "known already";
    // 41 lifts the next number to 42, saves state.json at once and leaves one notice naming the
    // source as given.
    EXPECT_TRUE(st.raise_above(41, "row 9 of history.csv"));
    EXPECT_EQ(st.peek_next_uid(), 42);
    EXPECT_THAT(st.take_notices(),
                ::testing::ElementsAre(
                    "row 9 of history.csv holds signal #41, a number the saved state did not "
                    "know (state.json may be an older copy, or its journal was lost). Signal "
                    "numbers go on from #42."));
    // Saved at once: the file that showed the number may be gone at the next start.
    EXPECT_EQ(file_json(dir / "state.json")["next_uid"], 42);
    // remember records an unknown key under the given number, refuses a known key, and leaves next
    // at 42, as 30 is below it.
    EXPECT_TRUE(st.remember("-100:7", 30));
    EXPECT_FALSE(st.remember("-100:7", 30));
    EXPECT_FALSE(st.remember("a", 30)) << "a key already known keeps its number";
    EXPECT_EQ(st.peek_next_uid(), 42);
  }
  State st(dir / "state.json", kFast);
  EXPECT_TRUE(st.is_seen("-100:7"));
  // The raise and the remembered key survived a restart.
  EXPECT_EQ(st.mark("b"), 42);
}

TEST(State, NumbersNearTheEndNameWhereTheyComeFrom) {
  TempDir dir;
  write_file(dir / "state.json", "{\"next_uid\": 7}");
  // The journal's second line is the highest number, so it becomes the source the notice names.
  write_file(dir / "state.journal", "[\"a\",7]\n[\"b\",9223372036854775000]\n");
  // The next number is 9223372036854775001, and the largest 64-bit integer, 9223372036854775807,
  // is 806 above it: fewer than kNumbersLeftWarning, so the warning comes at load time.
  State st(dir / "state.json", kFast);
  EXPECT_THAT(
      st.take_notices(),
      ::testing::ElementsAre(
          "Signal numbers are nearly used up: line 2 of " + (dir / "state.journal").string() +
          " holds #9223372036854775000, so only 806 are left. A number that high comes "
          "from a damaged or edited file: close Quorvane, correct or remove that number "
          "there, and start Quorvane again."));
}

// The copies of the last two minutes and the history rows not yet written survive a restart,
// through the journal and through state.json alike.
TEST(State, RecentCopiesAndUnwrittenRowsSurviveARestart) {
  TempDir dir;
  // second is 100.5 seconds after first; stale is 200 seconds after first and 99.5 after second.
  const State::RecentCopy first{"00aa", 1765000000.0, 1}, second{"00bb", 1765000100.5, 2},
      stale{"00cc", 1765000200.0, 3};
  {
    State st(dir / "state.json", kFast);
    st.record("-100:1", 1, "row 1", first);
    st.record("-100:2", 2, "row 2", second);
    // Only #2's row stays pending when this store folds its journal.
    st.confirm_note(1);
  }
  const Json saved = file_json(dir / "state.json");
  EXPECT_EQ(saved["recent"],
            Json::parse("[[\"00aa\", 1765000000.0, 1], [\"00bb\", 1765000100.5, 2]]"));
  EXPECT_EQ(saved["history_pending"], Json::parse("[[2, \"row 2\"]]"));
  {
    State st(dir / "state.json", kFast);
    EXPECT_EQ(st.recent_copies(), (std::vector<State::RecentCopy>{first, second}));
    // #1 is not pending any more, so confirming it again changes nothing.
    st.confirm_note(1);
    st.confirm_note(2);
    // A copy more than the window after the first makes the first one too old to keep.
    st.record("-100:3", 3, "", stale);
    EXPECT_EQ(st.recent_copies(), (std::vector<State::RecentCopy>{second, stale}));
    EXPECT_TRUE(st.unconfirmed_notes().empty());
  }
  State st(dir / "state.json", kFast);
  EXPECT_EQ(st.recent_copies(), (std::vector<State::RecentCopy>{second, stale}));
  EXPECT_TRUE(st.unconfirmed_notes().empty());
  // With every note confirmed, the folded file leaves "history_pending" out.
  EXPECT_FALSE(file_json(dir / "state.json").contains("history_pending"));
}

// The highest number once went by the records the store still held, so a key recorded again
// without a number, or a record pushed out by later ones, gave its number out a second time.
TEST(State, NumbersOfReplacedOrDroppedJournalRecordsNeverRepeat) {
  // kSeenLimit skip records: enough to push an earlier key out of the keys kept.
  std::string many_skips;
  for (size_t i = 0; i < State::kSeenLimit; ++i)
    many_skips += "[\"k" + std::to_string(i) + "\",0]\n";
  const struct {
    const char* name;
    std::string state_file;  // "-" = no file
    std::string journal;
    std::int64_t next;
  } cases[] = {
      {"key recorded again without a number", "-", "[\"a\",5]\n[\"a\",0]\n", 6},
      {"key recorded again with a lower number", "{\"next_uid\": 2}", "[\"a\",7]\n[\"a\",3]\n", 8},
      {"replaced key of state.json", "{\"next_uid\": \"x\", \"seen\": {\"a\": 4}}", "[\"a\",0]\n",
       5},
      {"record pushed out by later ones", "-", "[\"old\",9]\n" + many_skips, 10},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.state_file != "-") write_file(dir / "state.json", c.state_file);
    write_file(dir / "state.journal", c.journal);
    State st(dir / "state.json", kFast);
    EXPECT_EQ(st.peek_next_uid(), c.next) << c.name;
    EXPECT_EQ(st.mark("new"), c.next) << c.name;
  }
}

TEST(State, AFailedWriteLeavesTheStoreAsItWas) {
  TempDir dir;
  // The folder is missing, so the journal cannot be written.
  State st(dir / "missing_folder" / "state.json", kFast);
  EXPECT_THROW(st.mark("a"), std::system_error);
  // Not recorded, so no file may carry its number: the number is still free.
  EXPECT_FALSE(st.is_seen("a"));
  std::filesystem::create_directory(dir / "missing_folder");
  // Once the folder exists the same store works, and the first number is still 1.
  EXPECT_EQ(st.mark("b"), 1);
}

#ifndef _WIN32
TEST(State, AJournalLineThatDoesNotFitIsTakenBackWhole) {
  TempDir dir;
  State st(dir / "state.json", kFast);
  st.mark("-100:1");
  const std::string before = read_file(dir / "state.journal");
  {
    // Five bytes past the journal's size cannot hold the next line, which is longer than that.
    FileSizeLimit full(before.size() + 5);
    EXPECT_THROW(st.mark("-100:2"), std::system_error);
  }
  // The part of the line that did fit was taken back, leaving the journal byte for byte as before.
  EXPECT_EQ(read_file(dir / "state.journal"), before);
  EXPECT_FALSE(st.is_seen("-100:2"));
  // The failed mark used no number, so this one gets 2.
  EXPECT_EQ(st.mark("-100:3"), 2);
}
#endif

TEST(State, ATornLastJournalLineIsDroppedAndCutOff) {
  TempDir dir;
  write_file(dir / "state.json", "{\"next_uid\": 5, \"seen\": {\"old\": 4}}");
  // The last line has no newline: it is what a crash mid-write leaves.
  write_file(dir / "state.journal", "[\"a\",5]\n[\"b\",6,\"row\"]\n[\"c\",7");
  State st(dir / "state.json", kFast);
  EXPECT_TRUE(st.is_seen("old"));
  EXPECT_TRUE(st.is_seen("b"));
  EXPECT_FALSE(st.is_seen("c"));
  // The torn record's 7 is dropped, so the next number is b's 6 plus one; 7 is handed out again,
  // as nothing was recorded under it.
  EXPECT_EQ(st.peek_next_uid(), 7);
  EXPECT_EQ(st.unconfirmed_notes(),
            (std::vector<std::pair<std::int64_t, std::string>>{{6, "row"}}));
  EXPECT_TRUE(st.take_notices().empty()) << "a torn last line is what a crash leaves: no damage";
  EXPECT_TRUE(st.holds_number(6));
  EXPECT_FALSE(st.holds_number(7));
  // The torn bytes were cut off the file, so the next append starts on a line of its own.
  EXPECT_EQ(read_file(dir / "state.journal"), "[\"a\",5]\n[\"b\",6,\"row\"]\n");
  EXPECT_EQ(st.mark("d"), 7);
  EXPECT_EQ(read_file(dir / "state.journal"), "[\"a\",5]\n[\"b\",6,\"row\"]\n[\"d\",7]\n");
}

TEST(State, TheJournalIsFoldedIntoTheStateFileWhenItGrows) {
  TempDir dir;
  State st(dir / "state.json", kFast);
  // Exactly kJournalLimit records leave state.json unwritten.
  for (size_t i = 0; i < State::kJournalLimit; ++i) st.mark("k" + std::to_string(i));
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
  // The next record first folds the 2000 lines into state.json, then starts a fresh journal
  // holding only its own line, numbered 2001.
  st.mark("last");
  EXPECT_EQ(file_json(dir / "state.json")["seen"].size(), State::kJournalLimit);
  EXPECT_EQ(read_file(dir / "state.journal"),
            "[\"last\"," + std::to_string(State::kJournalLimit + 1) + "]\n");
}

TEST(State, NumbersAtTheLargestIntegerAreRefusedNeverWrapped) {
  const std::string max = "9223372036854775807";
  const struct {
    const char* name;
    std::string state_file;
    std::string where, holds;
  } cases[] = {
      {"next number is the largest", "{\"next_uid\": " + max + "}", "",
       " holds #" + max + " as the next number"},
      {"largest number recorded", "{\"next_uid\": 3, \"seen\": {\"a\": " + max + "}}",
       "an entry of ", " holds #" + max},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "state.json", c.state_file);
    State st(dir / "state.json", kFast);
    // The next number is capped at the largest integer rather than wrapping, and handing it out is
    // refused.
    EXPECT_EQ(st.peek_next_uid(), std::numeric_limits<std::int64_t>::max()) << c.name;
    try {
      st.mark("b");
      ADD_FAILURE() << c.name << ": a number was handed out";
    } catch (const std::overflow_error& e) {
      // Where the number that high came from, and what to do about it.
      EXPECT_EQ(e.what(), "Signal numbers are used up: " + c.where + (dir / "state.json").string() +
                              c.holds +
                              ", and no signal file can carry a number past it. A number that "
                              "high comes from a damaged or edited file: close Quorvane, "
                              "correct or remove that number there, and start Quorvane again.")
          << c.name;
    }
    // The refused mark left no record, while skips, which need no number, still work.
    EXPECT_FALSE(st.is_seen("b")) << c.name;
    EXPECT_EQ(st.mark("skipped", false), 0) << c.name;  // skips need no number
  }
  // The one before the largest is still handed out.
  TempDir dir;
  write_file(dir / "state.json", "{\"next_uid\": 9223372036854775806}");
  State st(dir / "state.json", kFast);
  // The one below the largest is handed out; after it the next number is the largest, which is
  // refused.
  EXPECT_EQ(st.mark("a"), std::numeric_limits<std::int64_t>::max() - 1);
  EXPECT_THROW(st.mark("b"), std::overflow_error);
}

TEST(State, ConcurrentMarksGetDistinctConsecutiveNumbers) {
  TempDir dir;
  State st(dir / "state.json", kFast);
  // Two threads of 200 marks each on one store.
  constexpr int kPerThread = 200;
  std::vector<std::int64_t> got[2];
  auto worker = [&](int t) {
    for (int i = 0; i < kPerThread; ++i)
      got[t].push_back(st.mark(std::to_string(t) + ":" + std::to_string(i)));
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  std::vector<std::int64_t> all = got[0];
  all.insert(all.end(), got[1].begin(), got[1].end());
  std::sort(all.begin(), all.end());
  // Sorted together, the numbers are exactly 1 to 400: none missing, none twice.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<std::int64_t>(i + 1));
  // One thread's numbers rise in the order it got them.
  EXPECT_TRUE(std::is_sorted(got[0].begin(), got[0].end()));
  // A second store opened on the same files reads the journal and continues at 401.
  EXPECT_EQ(State(dir / "state.json", kFast).peek_next_uid(), 2 * kPerThread + 1);
}

}  // namespace
}  // namespace qv
