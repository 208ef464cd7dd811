#pragma once
// Running independent pieces of one request's work on several threads, for
// the tools that read and parse many files while the caller waits.

#include <cstddef>
#include <functional>

namespace quarno {

// Calls work(i) for every i in [0, count), on up to `max_threads` threads
// (the calling thread among them; 0 means one per core). Each i runs once;
// the order between threads is free, so work(i) may only write what belongs
// to i. The first exception a call throws is rethrown here after every
// thread has stopped; the indexes not yet started are then skipped. A stop
// requested for the calling thread (cancellation.h) is such an exception,
// raised between indexes.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work,
                  std::size_t max_threads = 0);

}  // namespace quarno
