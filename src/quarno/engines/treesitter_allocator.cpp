/*
 * Replaces tree-sitter's allocation functions with wrappers around malloc, calloc and realloc that
 * throw ParseOutOfMemory when a nonzero request fails. use_throwing_allocator installs the four
 * functions through a once_flag, so later calls do nothing. ParseOutOfMemory writes its message
 * into its fixed member buffer.
 */
#include "quarno/engines/treesitter_allocator.h"

#include <tree_sitter/api.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "quarno/common/address_space.h"

namespace quarno::engines {

namespace {

void* allocate(std::size_t size) {
  void* memory = std::malloc(size);
  // A null result for a zero-byte request can be normal for malloc, so a failure is counted only
  // when size is nonzero.
  if (memory == nullptr && size > 0) throw ParseOutOfMemory(size);
  return memory;
}

void* allocate_zeroed(std::size_t count, std::size_t size) {
  void* memory = std::calloc(count, size);
  if (memory == nullptr && count > 0 && size > 0) throw ParseOutOfMemory(count * size);
  return memory;
}

void* reallocate(void* memory, std::size_t size) {
  void* moved = std::realloc(memory, size);
  if (moved == nullptr && size > 0) throw ParseOutOfMemory(size);
  return moved;
}

}  // namespace

ParseOutOfMemory::ParseOutOfMemory(std::size_t bytes) {
  const int length =
      std::snprintf(message_, sizeof message_, "out of memory while parsing: %zu more bytes could not be had", bytes);
  // The limit is appended only if the first snprintf succeeded without truncation, so that
  // message_ + length stays inside the buffer. The shift by 20 turns bytes into megabytes.
  if (const auto limit = address_space_limit(); limit && length > 0 && length < static_cast<int>(sizeof message_)) {
    std::snprintf(message_ + length, sizeof message_ - static_cast<std::size_t>(length),
                  " (the address space limit, ulimit -v, is %llu MB)", static_cast<unsigned long long>(*limit >> 20));
  }
}

void use_throwing_allocator() {
  static std::once_flag installed;
  std::call_once(installed, [] { ts_set_allocator(allocate, allocate_zeroed, reallocate, std::free); });
}

}  // namespace quarno::engines
