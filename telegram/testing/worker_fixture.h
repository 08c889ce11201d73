// A TelegramWorker on the scripted fake client with a settable clock, files in a fresh folder
// and helpers that run a job to its end or let an injected update be handled. For tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/environment.h"
#include "app/testing/temp_dir.h"
#include "telegram/friendly_error.h"
#include "telegram/testing/fake_telegram.h"
#include "telegram/worker.h"

namespace qv::testing {

inline constexpr double kNow = 1'765'000'000.0;

class WorkerFixture : public ::testing::Test {
 protected:
  TempDir dir_;
  UiQueue q_;
  State state_{dir_ / "state.json", AtomicWriteOptions{.sync = false}};
  CustomRulesStore rules_{dir_ / "custom_rules.json"};
  FakeTelegram tg_;
  FakeClock clock_{kNow};
  std::unique_ptr<TelegramWorker> w_;
  std::vector<std::string> log_lines_;
  std::vector<SignalRow> rows_;

  void SetUp() override { w_ = make_worker(std::chrono::milliseconds(3'600'000)); }

  std::unique_ptr<TelegramWorker> make_worker(std::chrono::milliseconds heartbeat) {
    WorkerOptions o;
    o.clock = clock_.fn();
    o.history_path = dir_ / "history.csv";
    o.default_out_dir = dir_ / "out";
    o.heartbeat_interval = heartbeat;
    o.signal_writes.sync = false;
    return std::make_unique<TelegramWorker>(q_, state_, rules_, tg_.factory(), o);
  }

  // Runs a job to its end; its error is rethrown.
  JobValue run(TelegramWorker::JobFn job) {
    JobHandle h = w_->submit(std::move(job));
    if (!h->wait_for(std::chrono::seconds(30))) throw std::runtime_error("job did not finish");
    if (h->error()) std::rethrow_exception(h->error());
    return h->value();
  }
  // The friendly text of a job's failure, "" when it succeeded.
  std::string failure(TelegramWorker::JobFn job) {
    try {
      run(std::move(job));
    } catch (...) {
      return friendly_error(std::current_exception());
    }
    return "";
  }
  // Waits until everything posted to the worker so far has run.
  void settle() { run(&nothing); }
  static asio::awaitable<JobValue> nothing() {
    JobValue none;
    co_return none;
  }

  // Moves the queue's log lines and rows into log_lines / rows; returns the new log lines.
  std::vector<std::string> drain() {
    std::vector<std::string> fresh;
    for (UiItem& item : q_.drain()) {
      if (auto* l = std::get_if<LogItem>(&item)) {
        fresh.push_back(l->text);
        log_lines_.push_back(l->text);
      } else if (auto* s = std::get_if<SignalItem>(&item)) {
        rows_.push_back(s->row);
      }
    }
    return fresh;
  }

  void sign_in_fake() {
    tg_.set_authorized(true);
    run([this] { return w_->connect("12345", "abcdef0123456789"); });
  }

  static Provider provider(std::string name, std::int64_t chat, std::string sender = "") {
    Provider p;
    p.id = name;
    p.name = std::move(name);
    p.chat_id = chat;
    p.sender_filter = std::move(sender);
    return p;
  }

  void start(std::vector<Provider> providers, std::int64_t max_age = 0) {
    run([this, providers, max_age] {
      return w_->start(providers, path_to_utf8(dir_ / "out"), max_age);
    });
  }

  // Injects one update and waits until it was handled; returns the new log lines.
  std::vector<std::string> deliver(MessageEvent ev) {
    tg_.inject(std::move(ev));
    settle();
    return drain();
  }
  static MessageEvent msg(std::int64_t chat, std::int64_t id, std::string text, double date = kNow,
                          bool edit = false, std::int64_t sender = 0) {
    MessageEvent ev;
    ev.chat = chat;
    ev.id = id;
    ev.text = std::move(text);
    ev.date = date;
    ev.edit = edit;
    ev.sender = sender;
    return ev;
  }
};

}  // namespace qv::testing
