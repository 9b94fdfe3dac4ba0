// Work split into chunks, done on several threads. Each chunk is whole in
// itself, so what it gives does not depend on the thread that does it or on
// how many there are. Only the calling thread runs the caller's poll (it may
// talk to R); the others stop at the next chunk once anything has failed or
// been interrupted, and the first failure, in chunk order, is the one thrown.
#ifndef TAVREL_CORE_CHUNKS_H
#define TAVREL_CORE_CHUNKS_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "poll.h"

namespace tavrel {

class Chunk_runner {
 public:
  // Who does the chunks when there are several threads: this thread too
  // (a short run then starts one thread fewer and, on a busy machine, does
  // not wait for this thread to be woken when the others are done), or only
  // threads started for them, for work that leaves a thread's state behind
  // when it fails.
  enum Callers_part { caller_works, caller_waits };

  Chunk_runner(std::ptrdiff_t chunks, Poll& poll, Callers_part part = caller_works)
      : chunks_(chunks), poll_(poll), caller_works_(part == caller_works) {}

  // Calls work(chunk, poll) for every chunk, on `threads` threads, this one
  // among them if the caller works.
  template <class Work>
  void run(int threads, Work&& work) {
    if (threads <= 1 || chunks_ <= 1) {
      for (std::ptrdiff_t c = 0; c < chunks_; ++c) work(c, poll_);
      return;
    }
    const std::ptrdiff_t count =
        std::min<std::ptrdiff_t>(threads, chunks_) - (caller_works_ ? 1 : 0);
    std::vector<std::thread> workers;
    workers.reserve(count);
    try {
      for (std::ptrdiff_t t = 0; t < count; ++t)
        workers.emplace_back([this, &work] { work_on_thread(work); });
      if (caller_works_) take_chunks_here(work);
      wait_polling(workers.size());
    } catch (...) {  // the caller's poll, or a thread that could not start
      stop_ = true;
      for (std::thread& worker : workers) worker.join();
      throw;
    }
    for (std::thread& worker : workers) worker.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Stopped {};

  static void check_stop(void* flag) {
    if (static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed)) throw Stopped();
  }

  template <class Work>
  void work_on_thread(Work& work) {
    Poll poll(&check_stop, &stop_);
    for (std::ptrdiff_t c; !stop_ && (c = next_++) < chunks_;) {
      try {
        work(c, poll);
      } catch (const Stopped&) {
        break;
      } catch (...) {
        fail(c, std::current_exception());
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    done_.notify_one();
  }

  // On this thread the chunks poll the caller, whose stop goes straight up
  // (the catch in run() stops the others), and stop, as on the others, once
  // anything has failed; what else a chunk throws is its failure.
  template <class Work>
  void take_chunks_here(Work& work) {
    Poll poll(&check_caller, this);
    for (std::ptrdiff_t c; !stop_ && (c = next_++) < chunks_;) {
      try {
        work(c, poll);
      } catch (const Stopped&) {
        if (caller_stopped_) throw;  // the caller's own runner stopped
        break;
      } catch (...) {
        if (caller_stopped_) throw;
        fail(c, std::current_exception());
      }
    }
  }

  static void check_caller(void* runner) {
    Chunk_runner& self = *static_cast<Chunk_runner*>(runner);
    check_stop(&self.stop_);
    try {
      self.poll_.now();
    } catch (...) {
      self.caller_stopped_ = true;
      throw;
    }
  }

  void fail(std::ptrdiff_t chunk, std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_ || chunk < failed_chunk_) {
      failure_ = failure;
      failed_chunk_ = chunk;
    }
    stop_ = true;
  }

  // Waits for the workers, polling the caller every few milliseconds.
  void wait_polling(std::size_t workers) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (finished_ < workers) {
      if (done_.wait_for(lock, std::chrono::milliseconds(10)) == std::cv_status::timeout) {
        lock.unlock();
        poll_.now();
        lock.lock();
      }
    }
  }

  const std::ptrdiff_t chunks_;
  Poll& poll_;
  const bool caller_works_;
  std::atomic<std::ptrdiff_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t finished_ = 0;
  std::exception_ptr failure_;
  std::ptrdiff_t failed_chunk_ = 0;
  bool caller_stopped_ = false;  // read and written on the caller's thread only
};

// A counting sort's places, chunk by chunk: `place[c * buckets + b]`, chunk
// c's count of entries in bucket b, becomes where the first of them goes, with
// the buckets in order and within each the chunks in order, so that each
// chunk can place its entries on a thread of its own and keep their order.
// The first place of each bucket, and the total last, in `bucket_start`.
template <class Count>
void places_by_chunk(std::vector<Count>& place, std::ptrdiff_t chunks, std::size_t buckets,
                     std::vector<Count>& bucket_start) {
  bucket_start.assign(buckets + 1, 0);
  Count next = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_start[b] = next;
    for (std::ptrdiff_t c = 0; c < chunks; ++c) {
      const Count count = place[c * buckets + b];
      place[c * buckets + b] = next;
      next += count;
    }
  }
  bucket_start[buckets] = next;
}

}  // namespace tavrel

#endif
