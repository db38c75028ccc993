// A second thread that works ahead of its caller through a run of jobs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tabvane {

// Runs job(0), job(1), ... job(count - 1) in order on a thread of its own,
// at most `ahead` jobs (at least 1) past the last one the caller said it is
// done with, so that a slower stretch on either side is taken up by the
// jobs in between: job k may fill buffer k % ahead while the caller reads
// the others. Each side sleeps only when it has to wait, and is woken only
// when the other sees it asleep. A job that throws ends the run.
class AheadWorker {
 public:
  AheadWorker(std::size_t count, std::size_t ahead, std::function<void(std::size_t)> job);
  AheadWorker(const AheadWorker&) = delete;
  AheadWorker& operator=(const AheadWorker&) = delete;
  // Lets the job in hand finish, then stops the thread.
  ~AheadWorker();
  // Waits until job k has run; rethrows what a job up to k threw.
  void wait_for(std::size_t k);
  // The caller is done with what job k made: job k + ahead may run.
  void finished(std::size_t k);

 private:
  void run();

  std::function<void(std::size_t)> job_;
  const std::size_t count_;
  const std::size_t ahead_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a job ran, or failed
  std::condition_variable room_;   // the caller finished with a job, or stops
  std::size_t done_ = 0;           // jobs run
  std::size_t finished_ = 0;       // jobs the caller is done with
  bool caller_waits_ = false;
  bool worker_waits_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: started once the members it uses are made
};

}  // namespace tabvane
