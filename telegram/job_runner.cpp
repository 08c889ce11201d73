/*
 * Runs coroutine jobs on one thread that drives the io_context. Unfinished jobs are tracked in a
 * map, so end() can cancel them and queue their completion functions. Whichever side takes a job
 * out of the map first settles it.
 */
#include "telegram/job_runner.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <memory>

namespace qv {

JobRunner::JobRunner(asio::io_context& io, UiQueue& q)
    : io_(io), q_(q), work_(asio::make_work_guard(io)) {
  thread_ = std::thread([this] { io_.run(); });
}

JobRunner::~JobRunner() { end(); }

void JobRunner::end(std::function<void()> last) {
  if (!thread_.joinable()) return;
  asio::post(io_, [this, last = std::move(last)] {
    if (last) last();
    io_.stop();
  });
  thread_.join();
  std::map<Job*, std::pair<JobHandle, OnDone>> unfinished;
  {
    std::lock_guard guard(jobs_lock_);
    unfinished.swap(live_jobs_);
  }
  for (auto& [raw, entry] : unfinished) {
    entry.first->cancel();
    if (entry.second) q_.put(CallbackItem{entry.second, entry.first});
  }
}

JobHandle JobRunner::submit(JobFn job, OnDone on_done) {
  auto handle = std::make_shared<Job>();
  {
    std::lock_guard guard(jobs_lock_);
    live_jobs_.emplace(handle.get(), std::pair{handle, std::move(on_done)});
  }
  asio::co_spawn(io_, std::move(job), [this, handle](std::exception_ptr e, JobValue value) {
    OnDone done;
    {
      std::lock_guard guard(jobs_lock_);
      auto it = live_jobs_.find(handle.get());
      // The job is missing when end() has already taken it and queued its cancellation, so nothing
      // is sent twice.
      if (it == live_jobs_.end()) return;
      done = std::move(it->second.second);
      live_jobs_.erase(it);
    }
    if (e) {
      handle->fail(e);
    } else {
      handle->finish(std::move(value));
    }
    if (done) q_.put(CallbackItem{std::move(done), handle});
  });
  return handle;
}

}  // namespace qv
