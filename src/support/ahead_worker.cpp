// A second thread that works ahead of its caller through a run of jobs.
#include "support/ahead_worker.h"

#include <algorithm>
#include <utility>

namespace tabvane {

// Runs numbered jobs on a second thread, paced by two counters under one mutex: the worker raises
// done_, the caller raises finished_, and job k waits until k < finished_ + ahead_. The caller
// pairs wait_for(k) with finished(k); without the latter the worker stops after ahead_ jobs.
AheadWorker::AheadWorker(std::size_t count, std::size_t ahead, std::function<void(std::size_t)> job)
    : job_(std::move(job)),
      count_(count),
      ahead_(std::max<std::size_t>(ahead, 1)),
      thread_([this] { run(); }) {}

AheadWorker::~AheadWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  room_.notify_one();
  thread_.join();
}

void AheadWorker::wait_for(std::size_t k) {
  std::unique_lock lock(mutex_);
  if (done_ <= k && !error_) {
    caller_waits_ = true;
    ready_.wait(lock, [&] { return done_ > k || error_; });
    caller_waits_ = false;
  }
  // Results made before a failure stay usable: if job 5 throws, done_ is 5, so wait_for(4) returns
  // and wait_for(5) rethrows.
  if (done_ <= k) std::rethrow_exception(error_);
}

void AheadWorker::finished(std::size_t k) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    finished_ = std::max(finished_, k + 1);
    wake = worker_waits_;
  }
  if (wake) room_.notify_one();
}

void AheadWorker::run() {
  for (std::size_t k = 0; k < count_; ++k) {
    {
      std::unique_lock lock(mutex_);
      if (!stop_ && k >= finished_ + ahead_) {
        worker_waits_ = true;
        room_.wait(lock, [&] { return stop_ || k < finished_ + ahead_; });
        worker_waits_ = false;
      }
      if (stop_) return;
    }
    std::exception_ptr error;
    try {
      // Runs without the mutex, so the caller can go on calling wait_for and finished meanwhile.
      job_(k);
    } catch (...) {
      error = std::current_exception();
    }
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      if (error) {
        error_ = error;
      } else {
        done_ = k + 1;
      }
      wake = caller_waits_;
    }
    if (wake) ready_.notify_one();
    if (error) return;
  }
}

}  // namespace tabvane
