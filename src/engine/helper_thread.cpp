// The helper thread's loop: wait for a request, run the task, report back.
#include "engine/helper_thread.h"

#include <utility>

namespace tabvane {

HelperThread::HelperThread(std::function<void()> task)
    : task_(std::move(task)), thread_([this] { loop(); }) {}

HelperThread::~HelperThread() {
  {
    std::unique_lock lock(mutex_);
    // loop() tests quit_ before it runs the task, so setting quit_ while a request is still
    // pending could drop that run.
    changed_.wait(lock, [this] { return !requested_; });
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HelperThread::start() {
  {
    const std::lock_guard lock(mutex_);
    requested_ = true;
  }
  changed_.notify_all();
}

void HelperThread::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !requested_; });
}

void HelperThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return requested_ || quit_; });
    if (quit_) return;
    // The task runs without the lock, so other threads can enter wait() meanwhile; requested_
    // stays true until the task returns, which keeps them waiting.
    lock.unlock();
    task_();
    lock.lock();
    requested_ = false;
    changed_.notify_all();
  }
}

}  // namespace tabvane
