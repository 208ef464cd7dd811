#pragma once
// tree-sitter's own allocator ends the process when an allocation fails
// ("tree-sitter failed to allocate 88 bytes", then abort). Under an address
// space limit that is one file too many, not a reason to lose the run: ours
// throws instead, out through the runtime (built to let exceptions pass), so
// the parse fails as that file's error and the run goes on. A parser that an
// allocation left mid-way is deleted, never used again.

#include <cstddef>
#include <new>

namespace quarno::engines {

// Its words are made without allocating: there is no memory to be had.
class ParseOutOfMemory : public std::bad_alloc {
 public:
  explicit ParseOutOfMemory(std::size_t bytes);
  const char* what() const noexcept override { return message_; }

 private:
  char message_[160];
};

// Installs the throwing allocator; safe to call from any thread, any number
// of times.
void use_throwing_allocator();

}  // namespace quarno::engines
