// The worker's thread and its jobs: a thread that runs an Asio io_context until the runner is
// told to end, and the jobs scheduled on it. A job is a coroutine; when it ends (value, error
// or cancellation) its completion function goes to the UI queue as a callback item, so the
// window hears of it on its own thread. Jobs still unfinished when the runner ends end as
// cancelled.
// Thread-safety: `submit` from any thread; the jobs run on the runner's thread.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "telegram/job.h"
#include "telegram/ui_queue.h"

namespace qv {

class JobRunner {
 public:
  using JobFn = std::function<asio::awaitable<JobValue>()>;

  // Starts the thread running `io`, which must outlive the runner.
  JobRunner(asio::io_context& io, UiQueue& q);
  // Ends the thread as end() does, when end() was not called.
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Schedules `job` on the thread and returns at once. When the job ends and `on_done` is set,
  // a callback item carrying both goes to the queue.
  JobHandle submit(JobFn job, OnDone on_done = {});
  // Runs `last` on the thread, stops the loop and joins the thread; the jobs not finished end
  // as cancelled. The suspended coroutines go when `io` does.
  void end(std::function<void()> last = {});

 private:
  asio::io_context& io_;
  UiQueue& q_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;

  // Jobs not finished yet, so that end() can end them as cancelled.
  std::mutex jobs_lock_;
  std::map<Job*, std::pair<JobHandle, OnDone>> live_jobs_;

  std::thread thread_;
};

}  // namespace qv
