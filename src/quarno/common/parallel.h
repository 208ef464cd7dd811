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

// Calls work() on a thread of its own and waits for it; what it throws is
// rethrown here, and a stop requested for the calling thread reaches it (as
// its thread's stop request) within a few milliseconds. What a thread
// allocates stays in its heap arena for that thread to reuse; a thread that
// ends leaves its arena to the next thread that starts. Large work that
// calling threads take turns at so leaves its memory behind once, not once
// per calling thread.
void run_apart(const std::function<void()>& work);

}  // namespace quarno
