#pragma once
// How the process heap treats memory.
//
// Indexing allocates and frees many large blocks (parse trees, SQLite's sort
// buffers while it builds an index). By default each such block is mapped
// fresh and handed back to the kernel when freed, so every reuse pays its
// page faults again; kept in the heap, it is reused at no cost. A long-lived
// process hands the kept memory back once a run is over.
//
// A parse tree is tens of megabytes touched once all over: on 4 KB pages
// each touch of a new page is a fault, and those faults were a third of the
// time a large file took to parse. The heap can back its large areas with
// huge pages where the system gives them on request, but it is told so only
// as the process starts.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quarno {

// Call first thing in main, with main's arguments, before any thread starts.
// Starts the program again in place (same process, name, arguments and open
// files) with its heap set to ask for huge pages, unless the heap's settings were
// given already or a library preloaded into the process (a memory checker,
// another allocator) is in charge of it. Returns when there is nothing to
// do or the start failed; the program then runs as it was started.
void ask_for_huge_pages(char** argv);
// Call once at start, before the threads that allocate. Under an address
// space limit freed memory is handed back at once instead, and the heap's
// reservations per thread are bounded.
void keep_freed_memory();
// For a server, which answers most of the time and indexes now and then:
// outside its indexing runs the heap hands back what a thread frees at the
// top of its own heap once that passes a few megabytes. The C library gives
// back the top of another thread's heap only as that heap frees, and past
// the trim threshold kept for indexing, which such a heap never reaches: a
// release (below) leaves them all as they are, and every thread that ever
// answered a call kept tens of megabytes. Call once, after
// keep_freed_memory(), before any IndexingHeap.
void keep_freed_memory_only_while_indexing();
// While one lives, the heap keeps freed memory as indexing wants it
// (keep_freed_memory); as the last one goes, the server's settings come
// back. Runs may overlap.
class IndexingHeap {
 public:
  IndexingHeap();
  ~IndexingHeap();
  IndexingHeap(const IndexingHeap&) = delete;
  IndexingHeap& operator=(const IndexingHeap&) = delete;
};
// Returns the heap's free memory to the kernel.
void release_freed_memory();
// Resident bytes of the process not backed by a file (the heap, stacks), as
// /proc/self/statm gives them; none where it cannot be read.
std::optional<std::uint64_t> resident_anonymous_bytes();
// The same, once the process's memory not backed by a file has grown by more
// than `kept` bytes since the last time: a server between two requests keeps
// that much for the next one, not all the last one built. Asking the heap
// what it holds free walks every free block, and a release walks them again
// and hands back pages already handed back: as dear as a quick request
// itself, on every request, where the memory had not grown at all.
void release_freed_memory_past(std::size_t kept);

}  // namespace quarno
