#pragma once
// Encoding beside the machine: jobs that each turn one image into bytes run on worker threads,
// and their results come back to the caller's thread in the order the jobs were given, so that
// a file is the same byte for byte however many workers made it.
//
// The workers are started once and kept. A few jobs per worker (`waitingPerThread`) may wait
// their turn, so that the caller seldom waits; past that, it waits for the oldest before it gives
// another, which keeps the memory bounded whatever the length of the run. With no threads
// (`threads` 0) each job runs at once on the caller's thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class OrderedWorkers {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Job = std::function<Bytes()>;
  using Deliver = std::function<void(Bytes&)>;

  OrderedWorkers(int threads, Deliver deliver, int waitingPerThread = 3);
  // Waits for the jobs under way; their results are dropped.
  ~OrderedWorkers();
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  // Gives a job; the results of the jobs finished by now are delivered first, in order.
  void submit(Job job);
  // Every job's result delivered.
  void drain();

  // The workers a recorder uses by default: a few, but never more than the machine has cores
  // beside the one that runs the machine.
  static int defaultThreads();

 private:
  struct Slot {
    Job job;
    Bytes result;
    bool done = false;
  };
  void work();
  // Delivers the finished jobs at the front; with `waitForOne`, the oldest first, finished or
  // not.
  void deliverFinished(bool waitForOne);

  Deliver deliver_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable jobGiven_;
  std::condition_variable jobDone_;
  std::deque<std::unique_ptr<Slot>> slots_;  // in the order given
  std::size_t untaken_ = 0;                  // the slots at the back no worker has taken
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace host
