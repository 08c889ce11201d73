// The window's jobs on the real Telegram worker: each Session call submits the worker's job of
// the same name. GUI thread; returns at once.
#pragma once

#include "telegram/worker.h"
#include "ui/session.h"

namespace qv {

class WorkerSession : public Session {
 public:
  explicit WorkerSession(TelegramWorker& worker) : w_(worker) {}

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
  JobHandle send_manual(Provider provider, Signal sig, std::string out_dir, OnDone done) override;
  std::string friendly_error(std::exception_ptr error) override;

 private:
  TelegramWorker& w_;
};

}  // namespace qv
