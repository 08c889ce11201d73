// The real libtdjson, offline: a fresh session reaches the phone-number state, a request TDLib
// refuses comes back as an error the worker maps, a request that needs the network ends after
// its time-out, a refused start ends the job, a session whose key no longer opens it is set
// aside, and the API hash is written nowhere in the clear. Slow (TDLib takes about 12 s to give
// up on the network at every start), so these are few.
#include "telegram/tdlib/tdlib_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/testing/temp_dir.h"
#include "telegram/friendly_error.h"
#include "telegram/tdlib/session_key.h"
#include "telegram/worker.h"

// TDLib's JSON layer leaks a few bytes per td_execute call (an error status it never frees);
// the leak checker of sanitizer builds ignores leaks allocated inside the library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtdjson\n"; }

namespace qv {
namespace {

using qv::read_file;
using qv::TempDir;
using namespace std::chrono_literals;

const std::string kHash = "0123456789abcdef0123456789abcdef";

TEST(TdlibClient, OfflineSessionWaitsForAPhoneNumberAndMapsRefusals) {
  TempDir dir;
  UiQueue q;
  State state(dir / "state.json", AtomicWriteOptions{.sync = false});
  CustomRulesStore rules(dir / "custom_rules.json");
  TdlibOptions t;
  t.session_path = dir / "quorvane";
  t.log_file = dir / "logs" / "tdlib.log";
  t.secrets = SecretStore(dir / "secret.key");
  t.request_timeout = std::chrono::seconds(3);
  WorkerOptions o;
  o.history_path = dir / "history.csv";
  o.default_out_dir = dir / "out";
  auto w = std::make_unique<TelegramWorker>(q, state, rules, tdlib_client_factory(t), o);

  auto run = [&](TelegramWorker::JobFn job) {
    JobHandle h = w->submit(std::move(job));
    EXPECT_TRUE(h->wait_for(std::chrono::seconds(60)));
    return h;
  };
  JobHandle connected = run([&] { return w->connect("94575", kHash); });
  ASSERT_TRUE(connected->done());
  ASSERT_FALSE(connected->error()) << friendly_error(connected->error());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(connected->value()));  // not signed in

  JobHandle started = run([&] { return w->start({}, "", 0); });
  EXPECT_EQ(friendly_error(started->error()), "Sign in to Telegram first.");

  // Before a phone number is given TDLib refuses a login code.
  JobHandle refused = run([&] { return w->sign_in("12345", ""); });
  EXPECT_EQ(friendly_error(refused->error()), "Click 'Send code' first.");
  JobHandle chat = run([&] { return w->resolve("-1001234567890"); });
  ASSERT_TRUE(chat->error());
  // Not signed in: TDLib answers 401 at once, without the network.
  EXPECT_EQ(friendly_error(chat->error()), "Telegram error: Unauthorized");

  // Offline, Telegram never answers the phone number: the job ends with the time-out's text,
  // and the sign-in that follows is told to start over instead of TDLib's "unexpected" call.
  JobHandle code = run([&] { return w->send_code("94575", kHash, "+15550001"); });
  EXPECT_EQ(friendly_error(code->error()),
            "No connection to Telegram - check your internet connection and try again.");
  JobHandle retry = run([&] { return w->sign_in("12345", ""); });
  EXPECT_EQ(friendly_error(retry->error()),
            "Telegram started the sign-in over. Click 'Send code' again.");

  JobHandle closed = run([&] { return w->shutdown(); });
  EXPECT_FALSE(closed->error());
  w.reset();

  // The session exists, its key is stored only protected, and the hash is nowhere in clear.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "quorvane.session"));
  EXPECT_THAT(read_file(dir / "quorvane.key"), ::testing::StartsWith(std::string(kSecretPrefix)));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(read_file(entry.path()).find(kHash), std::string::npos) << entry.path();
  }
}

// A worker on the real TDLib with its session in `dir`, the secrets of `secret_file`.
struct TdlibWorker {
  TdlibWorker(const std::filesystem::path& dir, const std::filesystem::path& secret_file)
      : state(dir / "state.json", AtomicWriteOptions{.sync = false}),
        rules(dir / "custom_rules.json") {
    TdlibOptions t;
    t.session_path = dir / "quorvane";
    t.log_file = dir / "logs" / "tdlib.log";
    t.secrets = SecretStore(secret_file);
    WorkerOptions o;
    o.history_path = dir / "history.csv";
    o.default_out_dir = dir / "out";
    w = std::make_unique<TelegramWorker>(q, state, rules, tdlib_client_factory(t), o);
  }
  ~TdlibWorker() {
    w->submit([w = w.get()] { return w->shutdown(); })->wait_for(60s);
  }
  // The text the user sees for connect: "" when it succeeded.
  std::string connect(const std::string& hash = kHash) {
    JobHandle h = w->submit([this, hash] { return w->connect("94575", hash); });
    EXPECT_TRUE(h->wait_for(60s));
    return friendly_error(h->error());
  }
  std::vector<std::string> log() {
    std::vector<std::string> out;
    for (UiItem& item : q.drain()) {
      if (auto* l = std::get_if<LogItem>(&item)) out.push_back(l->text);
    }
    return out;
  }

  UiQueue q;
  State state;
  CustomRulesStore rules;
  std::unique_ptr<TelegramWorker> w;
};

TEST(TdlibClient, RefusedStartsEndTheJobAndALostKeySetsTheSessionAside) {
  TempDir dir;
  const auto secret = dir / "secret.key";
  const auto key_file = dir / "quorvane.key";
  {
    // TDLib's refusal of the hash comes at once; before, connect waited for ever.
    TdlibWorker refused(dir.path(), secret);
    EXPECT_EQ(refused.connect(""),
              "API ID / API hash are not valid. Copy them again from my.telegram.org.");
  }
  {
    TdlibWorker first(dir.path(), secret);
    ASSERT_EQ(first.connect(), "");
    // A second copy of the program on the same session.
    TdlibWorker second(dir.path(), secret);
    EXPECT_EQ(second.connect(), "Quorvane is already running with this Telegram session.");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "quorvane.session.unreadable"));

  // The key file holds a key that is not the session's: TDLib refuses the database, which is
  // set aside, and a new session starts.
  std::filesystem::remove(key_file);
  session_key(SecretStore(secret), key_file);
  {
    TdlibWorker moved(dir.path(), secret);
    EXPECT_EQ(moved.connect(), "");
    EXPECT_THAT(moved.log(),
                ::testing::ElementsAre("Telegram session could not be opened with its key; it was "
                                       "kept as quorvane.session.unreadable and a new sign-in is "
                                       "needed."));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "quorvane.session.unreadable" / "td.binlog"));
  EXPECT_TRUE(std::filesystem::exists(dir / "quorvane.session" / "td.binlog"));

#ifndef _WIN32  // Windows holds one protection key per user: every store reveals the key
  // The data folder on another computer: the key cannot be revealed with this user's secrets.
  {
    TdlibWorker elsewhere(dir.path(), dir / "other-secret.key");
    EXPECT_EQ(elsewhere.connect(), "");
    EXPECT_THAT(elsewhere.log(),
                ::testing::ElementsAre("Telegram session key could not be read; it was kept as "
                                       "quorvane.session.unreadable-2 and a new sign-in is "
                                       "needed."));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "quorvane.session.unreadable-2" / "td.binlog"));
#endif
}

TEST(SessionKey, MadeOnceAndKeptProtected) {
  TempDir dir;
  SecretStore secrets(dir / "secret.key");
  SessionKey a = session_key(secrets, dir / "s.key");
  EXPECT_TRUE(a.fresh);
  EXPECT_EQ(a.key.size(), 44u);  // 32 bytes in base64
  SessionKey again = session_key(secrets, dir / "s.key");
  EXPECT_EQ(again.key, a.key);
  EXPECT_FALSE(again.fresh);
  EXPECT_EQ(read_file(dir / "s.key").find(a.key), std::string::npos);
#ifndef _WIN32  // Windows holds one protection key per user: every store reveals it
  // A key that cannot be revealed any more is replaced.
  SecretStore other(dir / "other.key");
  SessionKey replaced = session_key(other, dir / "s.key");
  EXPECT_NE(replaced.key, a.key);
  EXPECT_TRUE(replaced.fresh);
#endif
}

TEST(SessionKey, SetAsideKeepsEverySessionUnderAFreeName) {
  TempDir dir;
  const auto db = dir / "quorvane.session";
  EXPECT_EQ(set_session_aside(db), std::filesystem::path());  // none yet
  std::filesystem::create_directories(db);
  EXPECT_EQ(set_session_aside(db), std::filesystem::path());  // empty: nothing to keep
  for (const char* want : {"quorvane.session.unreadable", "quorvane.session.unreadable-2",
                           "quorvane.session.unreadable-3"}) {
    qv::write_file(db / "td.binlog", want);
    EXPECT_EQ(set_session_aside(db), dir / want);
    EXPECT_FALSE(std::filesystem::exists(db));
    EXPECT_EQ(read_file(dir / want / "td.binlog"), want);
    std::filesystem::create_directories(db);
  }
}

}  // namespace
}  // namespace qv
