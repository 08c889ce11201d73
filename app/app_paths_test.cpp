/*
 * Tests path selection on fake machines. Each case builds a temporary folder with an executable in
 * bin/ and describes APPDATA, LOCALAPPDATA and the home folder as unset, empty, usable or blocked
 * by a regular file. It then checks the data folder and the Common Files default that
 * compute_app_paths or find_data_folder picks. Further tests cover Wine prefixes, the file names,
 * the owner-only mode, leftover probe files, resolving links to the executable, and the
 * process-wide paths that are computed once.
 */
#include "app/app_paths.h"

#include <gtest/gtest.h>

#include "app/testing/fake_environment.h"
#include "app/testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// How a candidate base folder looks on the test machine.
enum class Base {
  // kUnset leaves the variable out of the environment, and kEmpty maps it to an empty path, which
  // counts as absent. kUsable names a folder not yet made, which find_data_folder must create with
  // its parents.
  kUnset,
  kEmpty,
  kUsable,
  kBlocked,  // a regular file stands where the folder would be created
};

// Which base find_data_folder should end on for a case.
enum class Expect { kAppdata, kLocalappdata, kHome, kExecutable };

// A machine with APPDATA, LOCALAPPDATA and the home folder as the case describes them, the
// executable in its own folder.
struct Machine {
  TempDir tmp;
  FakeEnvironment env;

  // The executable is an empty file at tmp/bin/quorvane, so the executable fallback is tmp/bin.
  // The home folder also goes through place, so kUnset and kEmpty both leave it empty.
  Machine(Base appdata, Base localappdata, Base home) {
    fs::create_directories(tmp / "bin");
    write_file(tmp / "bin" / "quorvane", "");
    env.executable = tmp / "bin" / "quorvane";
    set("APPDATA", appdata, tmp / "roaming");
    set("LOCALAPPDATA", localappdata, tmp / "local");
    env.home = place(home, tmp / "home");
  }

  // For kBlocked a regular file takes the base's own name, so creating base/Quorvane below it
  // fails. kUsable and kBlocked return the path, and the other two return an empty path.
  fs::path place(Base kind, const fs::path& where) {
    if (kind == Base::kBlocked) write_file(where, "not a folder");
    return kind == Base::kUsable || kind == Base::kBlocked ? where : fs::path();
  }

  void set(const char* name, Base kind, const fs::path& where) {
    // Unset adds no entry at all, while kEmpty adds one holding an empty path; both must lead to
    // the same next choice.
    if (kind == Base::kUnset) return;
    env.variables[name] = place(kind, where);
  }

  // The executable fallback is the executable's folder itself, with no Quorvane subfolder below
  // it.
  fs::path expected(Expect e) {
    switch (e) {
      case Expect::kAppdata:
        return tmp / "roaming" / "Quorvane";
      case Expect::kLocalappdata:
        return tmp / "local" / "Quorvane";
      case Expect::kHome:
        return tmp / "home" / "Quorvane";
      case Expect::kExecutable:
        return tmp / "bin";
    }
    return {};
  }
};

struct DataFolderCase {
  const char* what;
  Base appdata, localappdata, home;
  Expect data_folder;
  // The Common Files default: under APPDATA when it is set and not empty, else under the data
  // folder.
  bool common_under_appdata;
};

// In "APPDATA unusable", common_under_appdata stays true: the Common Files default follows a
// non-empty APPDATA even when the data folder fell back to tmp/bin.
const DataFolderCase kDataFolderCases[] = {
    {"APPDATA first", Base::kUsable, Base::kUsable, Base::kUsable, Expect::kAppdata, true},
    {"APPDATA empty -> LOCALAPPDATA", Base::kEmpty, Base::kUsable, Base::kUsable,
     Expect::kLocalappdata, false},
    {"APPDATA unset -> LOCALAPPDATA", Base::kUnset, Base::kUsable, Base::kUsable,
     Expect::kLocalappdata, false},
    {"both unset -> home", Base::kUnset, Base::kUnset, Base::kUsable, Expect::kHome, false},
    {"both empty -> home", Base::kEmpty, Base::kEmpty, Base::kUsable, Expect::kHome, false},
    // A failing first choice does not move on to the next variable: the executable's folder.
    {"APPDATA unusable -> executable", Base::kBlocked, Base::kUsable, Base::kUsable,
     Expect::kExecutable, true},
    {"LOCALAPPDATA unusable -> executable", Base::kEmpty, Base::kBlocked, Base::kUsable,
     Expect::kExecutable, false},
    {"home unusable -> executable", Base::kUnset, Base::kUnset, Base::kBlocked, Expect::kExecutable,
     false},
    {"no home at all -> executable", Base::kUnset, Base::kUnset, Base::kUnset, Expect::kExecutable,
     false},
};

TEST(AppPaths, DataFolderAndCommonFilesForEachEnvironment) {
  for (const auto& c : kDataFolderCases) {
    SCOPED_TRACE(c.what);
    Machine m(c.appdata, c.localappdata, c.home);
    const AppPaths p = compute_app_paths(m.env);
    const fs::path want = m.expected(c.data_folder);
    EXPECT_EQ(p.app_dir, want);
    EXPECT_TRUE(fs::is_directory(p.app_dir));
    EXPECT_FALSE(fs::exists(p.app_dir / ".w")) << "the probe file must be deleted";
    // Without APPDATA the Common Files default sits under the data folder itself. For "both unset
    // -> home" that is tmp/home/Quorvane/MetaQuotes/Terminal/Common/Files.
    const fs::path common_base = c.common_under_appdata ? m.tmp / "roaming" : want;
    EXPECT_EQ(p.default_common_dir, common_base / "MetaQuotes" / "Terminal" / "Common" / "Files");
    EXPECT_FALSE(fs::exists(p.default_common_dir)) << "the Common Files folder is not created";
  }
}

TEST(AppPaths, CommonFilesOfTerminalsUnderWine) {
  // The Roaming folder of the user "trader" set below, appended to whichever Wine prefix the case
  // chooses.
  const fs::path tail = fs::path("drive_c") / "users" / "trader" / "AppData" / "Roaming" /
                        "MetaQuotes" / "Terminal" / "Common" / "Files";
  enum class Wine { kNone, kMade, kMissing };
  struct Case {
    const char* what;
    bool appdata;
    Wine prefix_var;   // $WINEPREFIX: unset, set with the folder made, set without it
    Wine home_prefix;  // ~/.wine: absent, with the folder made, without it
    const char* want;  // "appdata", "prefix", "home", "data"
  } cases[] = {
      {"APPDATA wins", true, Wine::kMade, Wine::kMade, "appdata"},
      {"WINEPREFIX", false, Wine::kMade, Wine::kMade, "prefix"},
      {"~/.wine when WINEPREFIX is unset", false, Wine::kNone, Wine::kMade, "home"},
      {"WINEPREFIX without terminals: not ~/.wine", false, Wine::kMissing, Wine::kMade, "data"},
      {"no terminals under Wine", false, Wine::kNone, Wine::kMissing, "data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The home folder is usable, so ~/.wine lies under tmp/home. With APPDATA unset that is also
    // where the data folder goes.
    Machine m(c.appdata ? Base::kUsable : Base::kUnset, Base::kUnset, Base::kUsable);
    m.env.variables["USER"] = "trader";
    // WINEPREFIX is set for both kMade and kMissing, but only kMade creates its Common Files
    // folder. A set prefix without that folder falls to the data folder and never reaches ~/.wine.
    if (c.prefix_var != Wine::kNone) m.env.variables["WINEPREFIX"] = m.tmp / "prefix";
    if (c.prefix_var == Wine::kMade) fs::create_directories(m.tmp / "prefix" / tail);
    if (c.home_prefix == Wine::kMade) fs::create_directories(m.tmp / "home" / ".wine" / tail);
    const AppPaths p = compute_app_paths(m.env);
    const std::string want = c.want;
    // The "data" case compares with p.app_dir because the data folder itself differs from case to
    // case.
    const fs::path expected =
        want == "appdata"  ? m.tmp / "roaming" / "MetaQuotes" / "Terminal" / "Common" / "Files"
        : want == "prefix" ? m.tmp / "prefix" / tail
        : want == "home"   ? m.tmp / "home" / ".wine" / tail
                           : p.app_dir / "MetaQuotes" / "Terminal" / "Common" / "Files";
    EXPECT_EQ(p.default_common_dir, expected);
  }
}

TEST(AppPaths, EveryFileLivesInTheDataFolder) {
  // Blocked APPDATA sends the data folder to tmp/bin, so every file name is checked against the
  // executable fallback.
  Machine m(Base::kBlocked, Base::kUnset, Base::kUsable);
  const AppPaths p = compute_app_paths(m.env);
  const fs::path dir = m.tmp / "bin";
  EXPECT_EQ(p.app_dir, dir);
  EXPECT_EQ(p.config_path, dir / "config.json");
  EXPECT_EQ(p.state_path, dir / "state.json");
  EXPECT_EQ(p.history_path, dir / "history.csv");
  EXPECT_EQ(p.custom_path, dir / "custom_rules.json");
  EXPECT_EQ(p.log_dir, dir / "logs");
  EXPECT_EQ(p.session_path, dir / "quorvane");
}

TEST(AppPaths, CreatesMissingParents) {
  Machine m(Base::kUnset, Base::kUnset, Base::kUsable);
  // APPDATA points three levels below tmp, none of which exist; all of them must be created.
  m.env.variables["APPDATA"] = m.tmp / "deep" / "er" / "roaming";
  EXPECT_EQ(find_data_folder(m.env), m.tmp / "deep" / "er" / "roaming" / "Quorvane");
}

#ifndef _WIN32
// The data folder holds the session and the settings: owner-only, whether it is new or was
// made open by an older version; the parents are not ours to change.
TEST(AppPaths, DataFolderIsTheOwnersOnly) {
  Machine m(Base::kUsable, Base::kUnset, Base::kUsable);
  fs::create_directories(m.tmp / "roaming" / "Quorvane");
  // Both folders start open to all. Only the data folder must end at 0700.
  fs::permissions(m.tmp / "roaming" / "Quorvane", fs::perms(0755));
  fs::permissions(m.tmp / "roaming", fs::perms(0755));
  // The first run tightens an existing open folder. After removal, the second run creates it
  // fresh, and it must be owner-only too.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(find_data_folder(m.env), m.tmp / "roaming" / "Quorvane");
    EXPECT_EQ(fs::status(m.tmp / "roaming" / "Quorvane").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(m.tmp / "roaming").permissions(), fs::perms(0755));
    fs::remove_all(m.tmp / "roaming" / "Quorvane");
  }
}
#endif

// An existing data folder is reused as it is: the probe only touches ".w", and config.json keeps
// its content.
TEST(AppPaths, DataFolderAlreadyThereIsKept) {
  Machine m(Base::kUsable, Base::kUnset, Base::kUsable);
  fs::create_directories(m.tmp / "roaming" / "Quorvane");
  write_file(m.tmp / "roaming" / "Quorvane" / "config.json", "{}");
  EXPECT_EQ(find_data_folder(m.env), m.tmp / "roaming" / "Quorvane");
  EXPECT_EQ(read_file(m.tmp / "roaming" / "Quorvane" / "config.json"), "{}");
}

// A leftover ".w" longer than the probe's "x" must not make the folder look unusable, and it is
// gone afterwards.
TEST(AppPaths, LeftoverProbeFileIsOverwrittenAndDeleted) {
  Machine m(Base::kUsable, Base::kUnset, Base::kUsable);
  const fs::path folder = m.tmp / "roaming" / "Quorvane";
  fs::create_directories(folder);
  write_file(folder / ".w", "left by an interrupted start");
  EXPECT_EQ(find_data_folder(m.env), folder);
  EXPECT_FALSE(fs::exists(folder / ".w"));
}

TEST(AppPaths, DataFolderNameTakenByAFileFallsBack) {
  Machine m(Base::kUsable, Base::kUnset, Base::kUsable);
  fs::create_directories(m.tmp / "roaming");
  // A regular file named Quorvane makes the folder creation throw, so make_writable_folder returns
  // false and the executable's folder is used.
  write_file(m.tmp / "roaming" / "Quorvane", "");
  EXPECT_EQ(find_data_folder(m.env), m.tmp / "bin");
}

TEST(AppPaths, FallbackResolvesLinksToTheExecutable) {
  // Blocked APPDATA forces the executable fallback. The executable path is a link in tmp/links
  // whose target lies in tmp/real.
  Machine m(Base::kBlocked, Base::kUnset, Base::kUsable);
  fs::create_directories(m.tmp / "real");
  write_file(m.tmp / "real" / "quorvane", "");
  fs::create_directories(m.tmp / "links");
  std::error_code ec;
  fs::create_symlink(m.tmp / "real" / "quorvane", m.tmp / "links" / "quorvane", ec);
  // Where the platform refuses to create a link, there is nothing to resolve, so the test is
  // skipped.
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  m.env.executable = m.tmp / "links" / "quorvane";
  // The expected path goes through fs::canonical as well, because tmp may itself lie below a link.
  EXPECT_EQ(find_data_folder(m.env), fs::canonical(m.tmp / "real"));
}

// The paths were once filled in on first use from the real environment, wherever that use
// happened; the program entry computes them at start and nothing computes them behind its back.
// (Runs before ComputedOnceForTheWholeRun, which computes them for this process.)
TEST(AppPaths, NotComputedOnFirstUse) { EXPECT_THROW(app_paths(), std::logic_error); }

// Two machines with different bases. If the second call recomputed, it would create
// tmp/local/Quorvane on the second machine.
TEST(AppPaths, ComputedOnceForTheWholeRun) {
  Machine first(Base::kUsable, Base::kUnset, Base::kUsable);
  Machine second(Base::kUnset, Base::kUsable, Base::kUsable);
  const AppPaths& a = init_app_paths(first.env);
  const AppPaths& b = init_app_paths(second.env);
  // Both calls return the same stored object, and app_paths returns it too.
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(&app_paths(), &a);
  EXPECT_NE(b.app_dir, second.tmp / "local" / "Quorvane");
  // The second environment never reached find_data_folder, so nothing was created under its
  // LOCALAPPDATA.
  EXPECT_FALSE(fs::exists(second.tmp / "local" / "Quorvane"));
}

}  // namespace
}  // namespace qv
