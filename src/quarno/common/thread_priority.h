#pragma once
// Workers that many threads share (parsing, link resolution) run a notch
// below the one thread a run waits on in the end (the store's writer): with
// more workers than cores, the writer would otherwise get no larger share of
// a core than each of them, and the whole run would wait on it.

namespace quarno {

// Sets the calling thread's scheduling priority a worker's notch below the
// main thread's.
void run_as_worker_thread();

}  // namespace quarno
