#pragma once
// How the process heap treats freed memory.
//
// Indexing allocates and frees many large blocks (parse trees, SQLite's sort
// buffers while it builds an index). By default each such block is mapped
// fresh and handed back to the kernel when freed, so every reuse pays its
// page faults again; kept in the heap, it is reused at no cost. A long-lived
// process hands the kept memory back once a run is over.

namespace quarno {

// Call once at start, before the threads that allocate.
void keep_freed_memory();
// Returns the heap's free memory to the kernel.
void release_freed_memory();

}  // namespace quarno
