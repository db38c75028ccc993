// A second thread that runs its owner's task on request, one run at a time,
// while the owner works on its own share and then waits for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tabvane {

class HelperThread {
 public:
  explicit HelperThread(std::function<void()> task);
  // Waits for a run in progress, then ends the thread.
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Starts one run of the task; the previous run must have been waited for.
  void start();
  // Returns once the run started last has finished. Everything the task
  // wrote is then visible to the caller, and everything the caller wrote
  // before start() was visible to the task.
  void wait();

 private:
  void loop();

  std::function<void()> task_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;  // a run is asked for or in progress
  bool quit_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace tabvane
