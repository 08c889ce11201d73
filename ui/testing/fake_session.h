// A scripted stand-in for the Telegram worker, for window tests that need no Telegram at all:
// each job answers at once with what the test put in `answers` (or an empty result), and the
// answer reaches the window through the UI queue exactly as a worker's would. Test-only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "copier/copier.h"
#include "telegram/ui_queue.h"
#include "ui/session.h"

namespace qv {

class SessionFake : public Session {
 public:
  explicit SessionFake(UiQueue& q) : q_(q) {}

  // By job name ("connect", "send_code", "sign_in", "log_out", "shutdown", "list_dialogs",
  // "resolve", "start", "stop"): returns the job's value or throws its failure.
  std::map<std::string, std::function<JobValue()>> answers;
  // Every job submitted, as its name followed by its text arguments.
  std::vector<std::vector<std::string>> calls;
  // The providers of the last start.
  std::vector<Provider> started_with;
  // session_end jobs still waiting; end_session() finishes them, as Telegram ending the
  // session would. They are not recorded in `calls`.
  int session_watchers() const { return static_cast<int>(watchers_.size()); }
  void end_session();

  JobHandle connect(std::string api_id, std::string api_hash, OnDone done) override;
  JobHandle send_code(std::string api_id, std::string api_hash, std::string phone,
                      OnDone done) override;
  JobHandle sign_in(std::string code, std::string password, OnDone done) override;
  JobHandle log_out(OnDone done) override;
  JobHandle shutdown(OnDone done) override;
  JobHandle list_dialogs(OnDone done) override;
  JobHandle resolve(std::string ref, OnDone done) override;
  JobHandle start(std::vector<Provider> providers, std::string out_dir, std::int64_t max_age,
                  OnDone done) override;
  JobHandle stop(OnDone done) override;
  // With `copier` set, sends through it at `clock()` as the worker's job does (log line and row
  // queued before the callback); otherwise answers like any other job.
  JobHandle send_manual(Provider provider, Signal sig, std::string out_dir, OnDone done) override;
  SignalCopier* copier = nullptr;
  std::function<double()> clock;
  std::filesystem::path default_out_dir;
  JobHandle session_end(OnDone done) override;
  // The failure's message.
  std::string friendly_error(std::exception_ptr error) override;

 private:
  JobHandle run(std::vector<std::string> call, OnDone done);
  UiQueue& q_;
  std::vector<std::pair<JobHandle, OnDone>> watchers_;
};

}  // namespace qv
