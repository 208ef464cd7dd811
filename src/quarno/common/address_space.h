#pragma once
// The address space the process may still map under its limit (ulimit -v,
// RLIMIT_AS). Every mapping counts against it in full from the moment it is
// made, used or not: a thread's stack, a heap arena a thread reserves for
// itself, a file mapped for reading. Work sized by the machine (a thread per
// core) is sized by this too when a limit is set.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace quarno {

// The limit in bytes; none when there is none.
std::optional<std::uint64_t> address_space_limit();
// What is mapped now, in bytes.
std::uint64_t address_space_in_use();
// What may still be mapped; none without a limit.
std::optional<std::uint64_t> address_space_left();
// " (the address space limit, ulimit -v, is N MB)" when a limit is set, else
// empty: what a message about missing memory adds as its likely cause.
std::string address_space_note();

// A run that cannot go on for want of address space, saying how much.
class OutOfAddressSpace : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words for a failure that ended a run: what it says, except that memory
// or threads that could not be had are said so, with the limit in force.
std::string failure_cause(const std::exception& failure);

}  // namespace quarno
