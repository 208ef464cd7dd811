#include "quarno/common/allocator.h"

#include <malloc.h>

namespace quarno {

namespace {

constexpr int kMegabyte = 1 << 20;

}  // namespace

void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 64 * kMegabyte);
  mallopt(M_TRIM_THRESHOLD, 256 * kMegabyte);
  mallopt(M_TOP_PAD, 16 * kMegabyte);
}

void release_freed_memory() { malloc_trim(0); }

}  // namespace quarno
