/*
 * Every job here finishes before the submitting call returns. run looks the job's name up in
 * `answers`, then finishes the job with that value (an empty JobValue when there is none) or fails
 * it with whatever the answer threw. The callback is queued on the UI queue, so the window sees it
 * only when it drains the queue, as from a worker. send_manual goes through a real SignalCopier
 * when one is set, and session_end jobs wait in watchers_ until end_session finishes them.
 */
#include "ui/testing/fake_session.h"

#include <stdexcept>
#include <utility>

#include "copier/output_folder.h"

namespace qv {

JobHandle SessionFake::run(std::vector<std::string> call, OnDone done) {
  auto job = std::make_shared<Job>();
  // Looked up before `call` is moved into `calls` on the next line.
  auto answer = answers.find(call.front());
  calls.push_back(std::move(call));
  try {
    job->finish(answer == answers.end() ? JobValue{} : answer->second());
  } catch (...) {
    job->fail(std::current_exception());
  }
  // A null callback queues nothing, but the job is still returned finished.
  if (done) q_.put(CallbackItem{std::move(done), job});
  return job;
}

JobHandle SessionFake::connect(std::string api_id, std::string api_hash, OnDone done) {
  return run({"connect", api_id, api_hash}, std::move(done));
}
JobHandle SessionFake::send_code(std::string api_id, std::string api_hash, std::string phone,
                                 OnDone done) {
  return run({"send_code", api_id, api_hash, phone}, std::move(done));
}
JobHandle SessionFake::sign_in(std::string code, std::string password, OnDone done) {
  return run({"sign_in", code, password}, std::move(done));
}
JobHandle SessionFake::log_out(OnDone done) { return run({"log_out"}, std::move(done)); }
JobHandle SessionFake::shutdown(OnDone done) { return run({"shutdown"}, std::move(done)); }
JobHandle SessionFake::list_dialogs(OnDone done) { return run({"list_dialogs"}, std::move(done)); }
JobHandle SessionFake::resolve(std::string ref, OnDone done) {
  return run({"resolve", ref}, std::move(done));
}
JobHandle SessionFake::start(std::vector<Provider> providers, std::string out_dir,
                             std::int64_t max_age, OnDone done) {
  // Kept whole because `calls` records only text arguments.
  started_with = std::move(providers);
  return run({"start", out_dir, std::to_string(max_age)}, std::move(done));
}
JobHandle SessionFake::stop(OnDone done) { return run({"stop"}, std::move(done)); }

JobHandle SessionFake::send_manual(Provider provider, Signal sig, std::string out_dir,
                                   OnDone done) {
  // Without a copier, an answer registered under "send_manual" is used like any other.
  if (!copier) return run({"send_manual", provider.name, out_dir}, std::move(done));
  calls.push_back({"send_manual", provider.name, out_dir});
  auto job = std::make_shared<Job>();
  try {
    // With a copier set, `clock` must be set too: calling an empty std::function throws
    // std::bad_function_call, which fails this job.
    CopyOutcome out = copier->send_manual(provider.name, provider.chat_id, sig,
                                          output_folder(out_dir, default_out_dir), clock());
    q_.put(LogItem{out.line});
    if (out.row) q_.put(SignalItem{*out.row});
    job->finish(SentSignal{out.uid});
  } catch (...) {
    job->fail(std::current_exception());
  }
  if (done) q_.put(CallbackItem{std::move(done), job});
  return job;
}

JobHandle SessionFake::session_end(OnDone done) {
  auto job = std::make_shared<Job>();
  watchers_.emplace_back(job, std::move(done));
  return job;
}

void SessionFake::end_session() {
  // std::exchange empties watchers_ first, so a second end_session finishes nothing and a later
  // session_end waits for the next one.
  for (auto& [job, done] : std::exchange(watchers_, {})) {
    job->finish(JobValue{});
    if (done) q_.put(CallbackItem{std::move(done), job});
  }
}

std::string SessionFake::friendly_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // Exceptions not derived from std::exception all read "unknown".
    return "unknown";
  }
}

}  // namespace qv
