#include "quarno/common/allocator.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "quarno/common/address_space.h"

namespace quarno {

namespace {

constexpr int kMegabyte = 1 << 20;
// The address space a heap arena takes as it is made, before it holds
// anything (glibc's largest heap, on 64-bit systems).
constexpr std::uint64_t kArenaReservation = 64ULL << 20;

// The heap's settings as the process starts, read by the C library only then.
constexpr const char* kSettingsVariable = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";

// Started again through /proc/self/exe, the process would be named "exe" in
// ps and in the kernel's own messages; it takes back the name it was started
// under, as the kernel gave it: the last part of the path, argv[0] here.
void keep_name(const char* argv0) {
  if (argv0 == nullptr) return;
  const char* slash = std::strrchr(argv0, '/');
  prctl(PR_SET_NAME, slash != nullptr ? slash + 1 : argv0, 0, 0, 0);
}

void keep_for_indexing() {
  mallopt(M_TRIM_THRESHOLD, 256 * kMegabyte);
  // Grown a large step at a time, the heap's new areas are large enough for
  // huge pages.
  mallopt(M_TOP_PAD, 16 * kMegabyte);
}

// A call frees a few megabytes at a time at the top of its thread's heap;
// past that the top goes back as it is freed (in whole huge pages where the
// heap has them), and the heap grows by what is asked, no more.
void keep_for_answers() {
  mallopt(M_TOP_PAD, 0);
  mallopt(M_TRIM_THRESHOLD, 4 * kMegabyte);
}

std::mutex indexing_heaps_mutex;
int indexing_heaps = 0;
// Set for a server whose heap settings are its own to change.
bool switching = false;

}  // namespace

void ask_for_huge_pages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  if (const char* given = std::getenv(kSettingsVariable)) {
    // Set by the start below: git and the other programs run from here get
    // the environment as it was.
    if (std::strcmp(given, kHugePages) == 0) {
      unsetenv(kSettingsVariable);
      keep_name(argv[0]);
    }
    return;
  }
  if (std::getenv("LD_PRELOAD") != nullptr) return;
  if (setenv(kSettingsVariable, kHugePages, 1) != 0) return;
  execv("/proc/self/exe", argv);
  unsetenv(kSettingsVariable);
#else
  (void)argv;
#endif
}

void keep_freed_memory() {
  // Under an address space limit, address space is what runs short: memory
  // kept after a large parse would leave none for the next thread's stack.
  // It goes back as it is freed, and threads share arenas whose
  // reservations take at most a quarter of the limit (each thread that
  // allocates would reserve one of its own: sixteen parser threads' pass a
  // gigabyte before they hold anything).
  if (const auto limit = address_space_limit()) {
    mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<std::uint64_t>(*limit / 4 / kArenaReservation, 1, 64)));
    return;
  }
  mallopt(M_MMAP_THRESHOLD, 64 * kMegabyte);
  keep_for_indexing();
}

void keep_freed_memory_only_while_indexing() {
  if (address_space_limit()) return;  // the heap hands back as it frees already
  const std::lock_guard lock(indexing_heaps_mutex);
  switching = true;
  if (indexing_heaps == 0) keep_for_answers();
}

IndexingHeap::IndexingHeap() {
  const std::lock_guard lock(indexing_heaps_mutex);
  if (indexing_heaps++ == 0 && switching) keep_for_indexing();
}

IndexingHeap::~IndexingHeap() {
  const std::lock_guard lock(indexing_heaps_mutex);
  if (--indexing_heaps == 0 && switching) keep_for_answers();
}

void release_freed_memory() { malloc_trim(0); }

std::optional<std::uint64_t> resident_anonymous_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return std::nullopt;
  unsigned long long size = 0, resident = 0, file_backed = 0;
  const bool read = std::fscanf(statm, "%llu %llu %llu", &size, &resident, &file_backed) == 3;
  std::fclose(statm);
  if (!read || file_backed > resident) return std::nullopt;
  return (resident - file_backed) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

namespace {

std::atomic<std::uint64_t> resident_after_release{0};

}  // namespace

void release_freed_memory_past(std::size_t kept) {
  const auto resident = resident_anonymous_bytes();
  if (resident && *resident <= resident_after_release.load() + kept) return;
  malloc_trim(0);
  resident_after_release = resident_anonymous_bytes().value_or(0);
}

}  // namespace quarno
