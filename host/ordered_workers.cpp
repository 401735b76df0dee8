/*
 * Runs jobs on a fixed set of threads and hands their results to the deliver callback in
 * submission order, on the thread that calls submit() or drain(). Jobs share one queue under one
 * mutex: workers take slots from its untaken tail, the caller pops finished ones off its head.
 * Results still queued at destruction are dropped, so a caller that wants them all drains first.
 */
#include "host/ordered_workers.h"

#include <signal.h>

#include <algorithm>

namespace host {

OrderedWorkers::OrderedWorkers(int threads, Deliver deliver, int waitingPerThread)
    : deliver_(std::move(deliver)),
      capacity_(static_cast<std::size_t>(std::max(threads, 0)) *
                static_cast<std::size_t>(1 + std::max(waitingPerThread, 0))) {
  // The workers take no signal: a stop signal goes to the machine's thread, so that two signals
  // sent one after the other are taken in that order (a worker could take the second first).
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

OrderedWorkers::~OrderedWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobGiven_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void OrderedWorkers::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    jobGiven_.wait(lock, [this] { return stopping_ || untaken_ > 0; });
    if (stopping_) return;
    // The untaken slots are the last ones: with 5 slots and untaken_ 2 this takes index 3, the
    // oldest untaken.
    Slot& slot = *slots_[slots_.size() - untaken_--];
    lock.unlock();
    Bytes result = slot.job();
    lock.lock();
    slot.result = std::move(result);
    slot.done = true;
    jobDone_.notify_all();
  }
}

void OrderedWorkers::deliverFinished(bool waitForOne) {
  for (;;) {
    std::unique_ptr<Slot> slot;
    {
      std::unique_lock lock(mutex_);
      if (waitForOne && !slots_.empty())
        jobDone_.wait(lock, [this] { return slots_.front()->done; });
      if (slots_.empty() || !slots_.front()->done) return;
      slot = std::move(slots_.front());
      slots_.pop_front();
    }
    // Only the first pass may block; later ones take just what is already finished.
    waitForOne = false;
    deliver_(slot->result);
  }
}

void OrderedWorkers::submit(Job job) {
  if (threads_.empty()) {
    Bytes result = job();
    deliver_(result);
    return;
  }
  deliverFinished(false);
  while (true) {
    {
      std::lock_guard lock(mutex_);
      // Finished but undelivered slots count too: 4 threads with 3 waiting each allow 16.
      if (slots_.size() < capacity_) {
        slots_.push_back(std::make_unique<Slot>(Slot{std::move(job), {}, false}));
        ++untaken_;
        break;
      }
    }
    deliverFinished(true);
  }
  jobGiven_.notify_one();
}

void OrderedWorkers::drain() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (slots_.empty()) return;
    }
    deliverFinished(true);
  }
}

int OrderedWorkers::defaultThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // An unknown core count reads as 0, which clamps to no threads, so jobs run inside submit().
  return std::clamp(cores - 1, 0, 8);
}

}  // namespace host
