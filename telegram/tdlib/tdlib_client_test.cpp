// The real libtdjson, offline: a fresh session reaches the phone-number state, a request TDLib
// refuses comes back as an error the worker maps, and the API hash is written nowhere in the
// clear. Slow (TDLib takes about 12 s to give up on the network), so these are few.
#include "telegram/tdlib/tdlib_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/temp_dir_fake.h"
#include "telegram/tdlib/session_key.h"
#include "telegram/worker.h"

// TDLib's JSON layer leaks a few bytes per td_execute call (an error status it never frees);
// the leak checker of sanitizer builds ignores leaks allocated inside the library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtdjson\n"; }

namespace qv {
namespace {

using qv::read_file;
using qv::TempDir;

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
  ASSERT_FALSE(connected->error()) << TelegramWorker::friendly_error(connected->error());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(connected->value()));  // not signed in

  JobHandle started = run([&] { return w->start({}, "", 0); });
  EXPECT_EQ(TelegramWorker::friendly_error(started->error()), "Sign in to Telegram first.");

  // Before a phone number is given TDLib refuses a login code.
  JobHandle refused = run([&] { return w->sign_in("12345", ""); });
  EXPECT_EQ(TelegramWorker::friendly_error(refused->error()), "Click 'Send code' first.");
  JobHandle chat = run([&] { return w->resolve("-1001234567890"); });
  ASSERT_TRUE(chat->error());
  // Not signed in: TDLib answers 401 at once, without the network.
  EXPECT_EQ(TelegramWorker::friendly_error(chat->error()), "TelegramError: Unauthorized");

  JobHandle closed = run([&] { return w->shutdown(); });
  EXPECT_FALSE(closed->error());
  w.reset();

  // The session exists, its key is stored only protected, and the hash is nowhere in clear.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "quorvane.session"));
  EXPECT_THAT(read_file(dir / "quorvane.key"), ::testing::StartsWith(std::string(SECRET_PREFIX)));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(read_file(entry.path()).find(kHash), std::string::npos) << entry.path();
  }
}

TEST(SessionKey, MadeOnceAndKeptProtected) {
  TempDir dir;
  SecretStore secrets(dir / "secret.key");
  std::string a = session_key(secrets, dir / "s.key");
  EXPECT_EQ(a.size(), 44u);  // 32 bytes in base64
  EXPECT_EQ(session_key(secrets, dir / "s.key"), a);
  EXPECT_EQ(read_file(dir / "s.key").find(a), std::string::npos);
#ifndef _WIN32  // Windows holds one protection key per user: every store reveals it
  // A key that cannot be revealed any more is replaced.
  SecretStore other(dir / "other.key");
  EXPECT_NE(session_key(other, dir / "s.key"), a);
#endif
}

}  // namespace
}  // namespace qv
