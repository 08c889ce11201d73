/*
 * Adapts the window's Session calls to TelegramWorker: each method wraps the worker method of the
 * same name in a lambda and passes it, with the done callback, to the worker's submit, returning
 * submit's JobHandle. Arguments are moved into the lambda's captures, so the job owns its strings,
 * providers and signal instead of referring to the caller's. The worker is captured only by
 * reference, so it must outlive every job submitted here.
 */
#include "ui/worker_session.h"

#include <utility>

#include "telegram/friendly_error.h"

namespace qv {

JobHandle WorkerSession::connect(std::string api_id, std::string api_hash, OnDone done) {
  // The init-captures rename the parameters (id, hash) so the lambda body passes its own copies,
  // never the moved-from parameters.
  return w_.submit(
      [&w = w_, id = std::move(api_id), hash = std::move(api_hash)] { return w.connect(id, hash); },
      std::move(done));
}

JobHandle WorkerSession::send_code(std::string api_id, std::string api_hash, std::string phone,
                                   OnDone done) {
  return w_.submit([&w = w_, id = std::move(api_id), hash = std::move(api_hash),
                    phone = std::move(phone)] { return w.send_code(id, hash, phone); },
                   std::move(done));
}

JobHandle WorkerSession::sign_in(std::string code, std::string password, OnDone done) {
  return w_.submit(
      [&w = w_, code = std::move(code), pwd = std::move(password)] { return w.sign_in(code, pwd); },
      std::move(done));
}

JobHandle WorkerSession::log_out(OnDone done) {
  return w_.submit([&w = w_] { return w.log_out(); }, std::move(done));
}

JobHandle WorkerSession::shutdown(OnDone done) {
  return w_.submit([&w = w_] { return w.shutdown(); }, std::move(done));
}

JobHandle WorkerSession::list_dialogs(OnDone done) {
  return w_.submit([&w = w_] { return w.list_dialogs(); }, std::move(done));
}

JobHandle WorkerSession::resolve(std::string ref, OnDone done) {
  return w_.submit([&w = w_, ref = std::move(ref)] { return w.resolve(ref); }, std::move(done));
}

// max_age is a plain integer and is captured by copy; the providers vector is moved whole into the
// job.
JobHandle WorkerSession::start(std::vector<Provider> providers, std::string out_dir,
                               std::int64_t max_age, OnDone done) {
  return w_.submit([&w = w_, providers = std::move(providers), out = std::move(out_dir),
                    max_age] { return w.start(providers, out, max_age); },
                   std::move(done));
}

JobHandle WorkerSession::stop(OnDone done) {
  return w_.submit([&w = w_] { return w.stop(); }, std::move(done));
}

JobHandle WorkerSession::send_manual(Provider provider, Signal sig, std::string out_dir,
                                     OnDone done) {
  return w_.submit([&w = w_, provider = std::move(provider), sig = std::move(sig),
                    out = std::move(out_dir)] { return w.send_manual(provider, sig, out); },
                   std::move(done));
}

JobHandle WorkerSession::session_end(OnDone done) {
  return w_.submit([&w = w_] { return w.session_end(); }, std::move(done));
}

// Forwards unchanged to the shared qv::friendly_error, so this class adds no error wording of its
// own.
std::string WorkerSession::friendly_error(std::exception_ptr error) {
  return qv::friendly_error(error);
}

}  // namespace qv
