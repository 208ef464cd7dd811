/*
 * Reads the process's address space limit through getrlimit and what is mapped through
 * /proc/self/statm. failure_cause turns a failed allocation or a thread that could not start into
 * words that name the limit, through address_space_note.
 */
#include "quarno/common/address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <system_error>

namespace quarno {

std::optional<std::uint64_t> address_space_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  // The first field of statm is the total size in pages. If the file cannot be read, pages stays 0
  // and the use reads as none.
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::optional<std::uint64_t> address_space_left() {
  const auto limit = address_space_limit();
  if (!limit) return std::nullopt;
  const std::uint64_t used = address_space_in_use();
  // Clamped at zero, so the unsigned subtraction never wraps once use reaches the limit.
  return used < *limit ? *limit - used : 0;
}

std::string address_space_note() {
  const auto limit = address_space_limit();
  if (!limit) return "";
  // Shifting by 20 gives whole megabytes, rounded down: a limit of 3221225472 bytes reads 3072 MB.
  return " (the address space limit, ulimit -v, is " + std::to_string(*limit >> 20) + " MB)";
}

std::string failure_cause(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
    // Ours say so already, with the limit; the library's say "std::bad_alloc".
    const std::string said = failure.what();
    return said.starts_with("out of memory") ? said : "out of memory" + address_space_note();
  }
  // Starting a thread fails so when its stack cannot be mapped.
  if (const auto* system = dynamic_cast<const std::system_error*>(&failure);
      system != nullptr && (system->code() == std::errc::resource_unavailable_try_again ||
                            system->code() == std::errc::not_enough_memory)) {
    return std::string("a thread could not be started: ") + failure.what() + address_space_note();
  }
  return failure.what();
}

}  // namespace quarno
