// The worker's jobs on the scripted client: sign-in, credentials, chat lookups and the job
// machinery itself.
#include "telegram/worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "telegram/chat_ref.h"
#include "telegram/errors.h"
#include "telegram/testing/worker_fixture.h"

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::WorkerFixture;

constexpr const char* kHash = "abcdef0123456789";

class WorkerJobs : public WorkerFixture {};

std::string name_of(const JobValue& v) {
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : "<none>";
}

TEST_F(WorkerJobs, SignInWithCodeThenTwoStepPassword) {
  tg_.set_password("hunter2");
  EXPECT_EQ(name_of(run([this] { return w_->connect("12345", kHash); })), "<none>");
  EXPECT_EQ(failure([this] { return w_->sign_in("12345", ""); }), "Click 'Send code' first.");

  EXPECT_EQ(name_of(run([this] { return w_->send_code("12345", kHash, "  +15550001  "); })),
            "<none>");
  EXPECT_THAT(tg_.codes_sent(), ElementsAre("+15550001"));
  EXPECT_EQ(failure([this] { return w_->sign_in("99999", ""); }),
            "The login code is wrong. Check the code in your Telegram app.");
  // The right code for an account with a two-step password and no password given.
  EXPECT_EQ(failure([this] { return w_->sign_in(" 12345 ", ""); }),
            "This account uses two-step verification.\n"
            "Type your Telegram password in the Password box and click Sign in again.");
  const int code_checks = tg_.code_checks();
  EXPECT_EQ(failure([this] { return w_->sign_in("", "wrong"); }),
            "Wrong two-step verification password.");
  EXPECT_EQ(name_of(run([this] { return w_->sign_in("", "hunter2"); })), "Test User");
  EXPECT_EQ(tg_.code_checks(), code_checks);  // the password alone was sent
  EXPECT_EQ(tg_.password_checks(), 2);

  // Signed in: a new send_code returns the name and sends no code.
  EXPECT_EQ(name_of(run([this] { return w_->send_code("12345", kHash, "+15550001"); })),
            "Test User");
  EXPECT_EQ(tg_.codes_sent().size(), 1u);
}

TEST_F(WorkerJobs, SignedInAtOnceWhenTelegramWantsNoCode) {
  tg_.set_no_code_needed(true);
  EXPECT_EQ(name_of(run([this] { return w_->send_code("12345", kHash, "+15550001"); })),
            "Test User");
  EXPECT_THAT(tg_.codes_sent(), IsEmpty());
  EXPECT_THAT(tg_.calls(), ::testing::Contains("load_dialogs"));
}

TEST_F(WorkerJobs, ApiIdsTelegramCannotHaveAreRefusedBeforeTelegramIsAsked) {
  const std::string api_text =
      "API ID / API hash are not valid. Copy them again from my.telegram.org.";
  struct Case {
    const char* id;
    std::string want;
  } cases[] = {
      {"0", api_text},
      {"-5", api_text},
      {"2147483648", api_text},  // beyond TDLib's 32-bit api_id
      {"99999999999999999999999", api_text},
      {"12a", "API ID must be a whole number."},
      {"", "API ID must be a whole number."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { return w_->connect(c.id, kHash); }), c.want) << c.id;
  }
  EXPECT_EQ(tg_.clients_created(), 0);
  EXPECT_EQ(name_of(run([this] { return w_->connect(" 2147483647 ", kHash); })), "<none>");
}

TEST_F(WorkerJobs, NoAnswerFromTelegramEndsTheJob) {
  run([this] { return w_->connect("12345", kHash); });
  tg_.fail_next("send_code", std::make_exception_ptr(NoConnection()));
  EXPECT_EQ(failure([this] { return w_->send_code("12345", kHash, "+15550001"); }),
            "No connection to Telegram - check your internet connection and try again.");
  // The next try goes through.
  EXPECT_EQ(name_of(run([this] { return w_->send_code("12345", kHash, "+15550001"); })), "<none>");
}

TEST_F(WorkerJobs, SessionEndedByTelegramIsLoggedAndReported) {
  sign_in_fake();
  drain();
  JobHandle ended = w_->submit([this] { return w_->session_end(); });
  settle();
  EXPECT_FALSE(ended->done());
  tg_.end_session();
  ASSERT_TRUE(ended->wait_for(std::chrono::seconds(10)));
  EXPECT_FALSE(ended->error());
  EXPECT_THAT(drain(), ElementsAre("Telegram ended this session (logged out from another "
                                   "device?). Sign in again on the Telegram account tab."));
  // Not signed in any more: a new sign-in starts with a code.
  EXPECT_EQ(name_of(run([this] { return w_->send_code("12345", kHash, "+15550001"); })), "<none>");
  EXPECT_EQ(name_of(run([this] { return w_->sign_in("12345", ""); })), "Test User");
}

TEST_F(WorkerJobs, SecretsStayOutOfLogsAndErrorTexts) {
  const std::string code = "40713", password = "s3cret-pass";
  tg_.set_login_code(code);
  tg_.set_password(password);
  std::vector<std::string> texts;
  texts.push_back(failure([&] { return w_->connect("777", kHash); }));
  texts.push_back(failure([&] { return w_->send_code("777", kHash, "+15550001"); }));
  texts.push_back(failure([&] { return w_->sign_in("99999", password); }));
  texts.push_back(failure([&] { return w_->sign_in(code, "wrong-" + password); }));
  texts.push_back(failure([&] { return w_->sign_in("", password); }));
  run([this] { return w_->start({provider("A", -100)}, "", 0); });
  run([this] { return w_->log_out(); });
  for (const std::string& line : drain()) texts.push_back(line);
  for (const std::string& text : texts) {
    for (const std::string& secret : {code, password, std::string(kHash)}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
}

TEST_F(WorkerJobs, CodeAndPasswordTogetherSignInAtOnce) {
  tg_.set_password("pw");
  run([this] { return w_->send_code("12345", kHash, "+15550001"); });
  EXPECT_EQ(name_of(run([this] { return w_->sign_in("12345", "pw"); })), "Test User");
  EXPECT_EQ(tg_.code_checks(), 1);
  EXPECT_EQ(tg_.password_checks(), 1);
}

TEST_F(WorkerJobs, CredentialsReplaceTheClientOnlyWhenTheyChange) {
  tg_.set_authorized(true);
  EXPECT_EQ(name_of(run([this] { return w_->connect("12345", kHash); })), "Test User");
  run([this] { return w_->connect(" 12345 ", std::string(" ") + kHash + "\n"); });
  EXPECT_EQ(tg_.clients_created(), 1);
  run([this] { return w_->connect("12345", "otherhash"); });
  EXPECT_EQ(tg_.clients_created(), 2);
  EXPECT_EQ(tg_.disconnects(), 1);
  EXPECT_EQ(tg_.credentials().back(), (Credentials{12345, "otherhash"}));
  EXPECT_EQ(failure([this] { return w_->connect("12a45", kHash); }),
            "API ID must be a whole number.");
}

TEST_F(WorkerJobs, AFailedConnectKeepsTheNewClientForTheRetry) {
  tg_.fail_next("connect", std::make_exception_ptr(TelegramError(500, "Connection failed")));
  EXPECT_EQ(failure([this] { return w_->connect("1", kHash); }),
            "Telegram error: Connection failed");
  EXPECT_EQ(name_of(run([this] { return w_->connect("1", kHash); })), "<none>");
  EXPECT_EQ(tg_.clients_created(), 1);
}

TEST_F(WorkerJobs, JobsNeedAClient) {
  const std::string want = "Not connected to Telegram yet. Open the Telegram account tab.";
  EXPECT_EQ(failure([this] { return w_->list_dialogs(); }), want);
  EXPECT_EQ(failure([this] { return w_->resolve("@x"); }), want);
  EXPECT_EQ(failure([this] { return w_->sign_in("1", ""); }), want);
  EXPECT_EQ(failure([this] { return w_->start({}, "", 0); }), want);
  EXPECT_EQ(failure([this] { return w_->log_out(); }), "");
  EXPECT_EQ(failure([this] { return w_->shutdown(); }), "");
}

TEST_F(WorkerJobs, LogOutDropsTheClient) {
  sign_in_fake();
  run([this] { return w_->log_out(); });
  EXPECT_EQ(tg_.log_outs(), 1);
  EXPECT_EQ(failure([this] { return w_->list_dialogs(); }),
            "Not connected to Telegram yet. Open the Telegram account tab.");
}

TEST_F(WorkerJobs, ListsAndResolvesChats) {
  tg_.add_chat({-1001234, DialogKind::kChannel, "Gold Room", "MyChannel"});
  tg_.add_chat({777, DialogKind::kUser, "", "bob"});
  sign_in_fake();
  auto list = std::get<std::vector<Dialog>>(run([this] { return w_->list_dialogs(); }));
  EXPECT_THAT(list, ElementsAre(Dialog{-1001234, DialogKind::kChannel, "Gold Room", "MyChannel"},
                                Dialog{777, DialogKind::kUser, "", "bob"}));
  auto resolve = [this](std::string ref) {
    return std::get<ResolvedChat>(run([this, ref] { return w_->resolve(ref); }));
  };
  EXPECT_EQ(resolve("https://t.me/s/MyChannel"), (ResolvedChat{-1001234, "Gold Room"}));
  EXPECT_EQ(resolve("-1001234"), (ResolvedChat{-1001234, "Gold Room"}));
  EXPECT_EQ(resolve("@bob"), (ResolvedChat{777, "bob"}));  // no name: what was looked up
  EXPECT_EQ(failure([this] { return w_->resolve("@nobody"); }),
            "No Telegram chat found with that username.");
  EXPECT_EQ(failure([this] { return w_->resolve("42"); }),
            "No Telegram chat found with that username.");
}

TEST(ChatRef, InputForms) {
  struct Case {
    const char* typed;
    ChatRef want;
  } cases[] = {
      {"@MyChannel", std::string("MyChannel")},
      {"t.me/MyChannel", std::string("MyChannel")},
      {"https://t.me/s/MyChannel", std::string("MyChannel")},
      {"http://telegram.me/MyChannel/123", std::string("MyChannel")},
      {"  MyChannel  ", std::string("MyChannel")},
      {"\u00a0@MyChannel\u2009", std::string("MyChannel")},  // pasted with Unicode spaces
      {"@@MyChannel", std::string("MyChannel")},
      {"-1001234567890", std::int64_t{-1001234567890}},
      {"777", std::int64_t{777}},
      {"12ab34", std::string("12ab34")},
      {"T.ME/MyChannel", std::string("T.ME/MyChannel")},          // the link rule is case-sensitive
      {"see t.me/MyChannel", std::string("see t.me/MyChannel")},  // anchored at the start
  };
  for (const Case& c : cases) EXPECT_EQ(parse_chat_ref(c.typed), c.want) << c.typed;

  const std::string invite =
      "Private invite links can't be looked up.\n"
      "Join the channel in your Telegram app first, then use 'Pick from my chats'.";
  for (const char* typed :
       {"https://t.me/+AbCdEf", "t.me/joinchat/AbCdEf", "+15550001", "join here: t.me/+x"}) {
    try {
      parse_chat_ref(typed);
      ADD_FAILURE() << typed;
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), invite) << typed;
    }
  }
  for (const char* typed : {"", "   "}) {
    try {
      parse_chat_ref(typed);
      ADD_FAILURE() << typed;
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), "Type a username, t.me link or ID first.");
    }
  }
}

TEST_F(WorkerJobs, CompletionGoesThroughTheQueue) {
  int calls = 0;
  JobHandle h = w_->submit([]() -> asio::awaitable<JobValue> { co_return std::string("x"); },
                           [&](const JobHandle&) { ++calls; });
  ASSERT_TRUE(h->wait_for(std::chrono::seconds(10)));
  settle();
  auto items = q_.drain();
  ASSERT_EQ(items.size(), 1u);
  auto& cb = std::get<CallbackItem>(items.front());
  EXPECT_EQ(cb.job, h);
  EXPECT_EQ(calls, 0);  // never on the worker thread
  cb.on_done(cb.job);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(name_of(h->value()), "x");
}

TEST_F(WorkerJobs, DestroyingTheWorkerCancelsUnfinishedJobs) {
  JobHandle h = w_->submit(
      [this]() -> asio::awaitable<JobValue> {
        asio::steady_timer t(w_->io(), std::chrono::hours(1));
        co_await t.async_wait(asio::use_awaitable);
        JobValue none;
        co_return none;
      },
      [](const JobHandle&) {});
  settle();
  w_.reset();
  EXPECT_TRUE(h->done());
  EXPECT_TRUE(h->cancelled());
  auto items = q_.drain();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<CallbackItem>(items.front()));
}

}  // namespace
}  // namespace qv
