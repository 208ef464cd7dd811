/*
 * Spreads one request's work over several threads, or moves it to a thread of its own, while
 * keeping cancellation and errors on the calling thread. parallel_for lets the calling thread and
 * up to max_threads - 1 helpers claim indexes from one shared atomic counter. The first exception
 * is recorded under a mutex, and it is rethrown only after every helper has been joined. run_apart
 * runs the work under a CancelScope whose stop test reads a flag; the waiting caller sets that
 * flag when its own cancellation is requested, checking every 20 ms.
 */
#include "quarno/common/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "quarno/common/cancellation.h"

namespace quarno {

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t max_threads) {
  // hardware_concurrency may answer 0, hence the floor of 1. Example: with 8 cores and a count of
  // 3, the call uses 3 threads.
  if (max_threads == 0) max_threads = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(max_threads, count);
  // With one thread, or with a count of 0 or 1, no thread is started; each index runs inline after
  // its own cancellation check.
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      throw_if_cancelled();
      work(i);
    }
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  const auto drain = [&](bool calling_thread) {
    // next++ hands each index to exactly one thread, and the counter may run past count without
    // harm. Once failed is set, no thread starts a new index.
    for (std::size_t i = next++; i < count && !failed; i = next++) {
      try {
        // Only the calling thread sees its request's stop test; a stop there
        // ends the other threads' share too.
        if (calling_thread) throw_if_cancelled();
        work(i);
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  // The calling thread is one of the threads, so only threads - 1 helpers are needed.
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(drain, false);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running take the rest
    }
  }
  // The caller takes a share too, and only its share checks for cancellation.
  drain(true);
  // Every helper must be joined before returning or rethrowing, because drain refers to this
  // frame's locals.
  for (auto& helper : helpers) helper.join();
  if (first_error) std::rethrow_exception(first_error);
}

void run_apart(const std::function<void()>& work) {
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread apart([&] {
    {
      // The scope's stop test reads the flag that the waiting thread sets, so a stop requested of
      // the caller reaches work() as this thread's own request.
      const CancelScope scope([&stop] { return stop.load(); });
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
    }
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // wait_for returns false on each 20 ms timeout while done is still false; the caller then
    // forwards its own cancellation by setting stop, which is never cleared.
    while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
      if (cancellation_requested()) stop = true;
    }
  }
  // The thread is joined even after done is set, because a joinable std::thread must not be
  // destroyed.
  apart.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace quarno
