// The worker that runs jobs ahead of its caller: jobs in order, never more
// than `ahead` past what the caller finished, failures passed on.
#include "support/ahead_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tabvane {
namespace {

// Job k fills buffer k % ahead; the caller reads each buffer twice, the
// second time after a pause in which the worker runs as far ahead as it
// may: a job run too far ahead would overwrite a buffer still being read.
TEST(AheadWorker, RunsEachJobInOrderWithinTheRing) {
  for (const std::size_t ahead : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{60}}) {
      SCOPED_TRACE(testing::Message() << "ahead " << ahead << ", " << count << " jobs");
      std::vector<std::size_t> buffers(ahead, count);
      std::vector<std::size_t> order;
      std::atomic<std::size_t> finished{0};
      std::size_t too_far = 0;
      {
        AheadWorker worker(count, ahead, [&](std::size_t k) {
          if (k >= finished.load() + ahead) ++too_far;
          order.push_back(k);
          buffers[k % ahead] = k;
        });
        for (std::size_t k = 0; k < count; ++k) {
          worker.wait_for(k);
          EXPECT_EQ(buffers[k % ahead], k);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          EXPECT_EQ(buffers[k % ahead], k) << "buffer " << k % ahead << " overwritten";
          finished.store(k + 1);
          worker.finished(k);
        }
      }
      EXPECT_EQ(too_far, 0u);
      ASSERT_EQ(order.size(), count);
      for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(order[k], k);
    }
  }
}

// A job that throws: the jobs before it are there, waiting for it or any
// later one rethrows its failure, and no later job runs.
TEST(AheadWorker, AFailedJobEndsTheRun) {
  for (const std::size_t failing : {std::size_t{0}, std::size_t{3}, std::size_t{9}}) {
    SCOPED_TRACE(failing);
    std::atomic<std::size_t> ran{0};
    AheadWorker worker(10, 3, [&](std::size_t k) {
      if (k == failing) throw std::runtime_error("job " + std::to_string(k));
      ran.fetch_add(1);
    });
    for (std::size_t k = 0; k < failing; ++k) {
      worker.wait_for(k);
      worker.finished(k);
    }
    for (const std::size_t k : {failing, failing + 1 < 10 ? failing + 1 : failing}) {
      try {
        worker.wait_for(k);
        ADD_FAILURE() << "job " << k << " came through";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "job " + std::to_string(failing));
      }
    }
    EXPECT_EQ(ran.load(), failing);
  }
}

// A caller that stops early, with the worker waiting for room or working:
// the worker goes without running the jobs past the ring.
TEST(AheadWorker, ACallerThatStopsEarlyLeavesNoJobRunning) {
  std::atomic<std::size_t> ran{0};
  {
    AheadWorker worker(1000, 2, [&](std::size_t) { ran.fetch_add(1); });
    worker.wait_for(1);
  }
  EXPECT_EQ(ran.load(), 2u);  // jobs 0 and 1: none was finished with
}

}  // namespace
}  // namespace tabvane
