// The window's view of the Telegram worker: each job the window starts, submitted to the
// worker's thread and answered on the GUI thread through the UI queue ("callback" items).
// WorkerSession is the real one over TelegramWorker; tests may script one instead.
// Methods are called on the GUI thread and return at once.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/provider.h"
#include "parser/signal.h"
#include "telegram/job.h"

namespace qv {

class Session {
 public:
  virtual ~Session() = default;
  // JobValue: std::string display name ("" / monostate when the session is not signed in).
  virtual JobHandle connect(std::string api_id, std::string api_hash, OnDone done) = 0;
  virtual JobHandle send_code(std::string api_id, std::string api_hash, std::string phone,
                              OnDone done) = 0;
  virtual JobHandle sign_in(std::string code, std::string password, OnDone done) = 0;
  virtual JobHandle log_out(OnDone done) = 0;
  virtual JobHandle shutdown(OnDone done) = 0;
  // JobValue: std::vector<Dialog>.
  virtual JobHandle list_dialogs(OnDone done) = 0;
  // JobValue: ResolvedChat.
  virtual JobHandle resolve(std::string ref, OnDone done) = 0;
  virtual JobHandle start(std::vector<Provider> providers, std::string out_dir,
                          std::int64_t max_age, OnDone done) = 0;
  virtual JobHandle stop(OnDone done) = 0;
  // A signal typed by the user, sent as `provider` through the copy step (the worker logs it
  // and queues its row). JobValue: SentSignal.
  virtual JobHandle send_manual(Provider provider, Signal sig, std::string out_dir,
                                OnDone done) = 0;
  // The text shown to the user for a job's failure.
  virtual std::string friendly_error(std::exception_ptr error) = 0;
};

}  // namespace qv
