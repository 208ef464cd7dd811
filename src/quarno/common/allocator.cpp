#include "quarno/common/allocator.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace quarno {

namespace {

constexpr int kMegabyte = 1 << 20;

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
  mallopt(M_MMAP_THRESHOLD, 64 * kMegabyte);
  mallopt(M_TRIM_THRESHOLD, 256 * kMegabyte);
  // Grown a large step at a time, the heap's new areas are large enough for
  // huge pages.
  mallopt(M_TOP_PAD, 16 * kMegabyte);
}

void release_freed_memory() { malloc_trim(0); }

}  // namespace quarno
