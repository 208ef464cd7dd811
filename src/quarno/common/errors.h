#pragma once
// Error kinds shared by every module. A ValueError becomes a tool's error
// answer; anything else becomes the internal-error answer.

#include <stdexcept>
#include <string>

namespace quarno {

class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes that are not valid UTF-8 where strict decoding is required.
class DecodeError : public ValueError {
 public:
  using ValueError::ValueError;
};

// An operating-system failure; what() holds the errno text (with context).
class OSError : public std::runtime_error {
 public:
  OSError(int err, const std::string& context);
  int error_number() const noexcept { return errno_; }

 private:
  int errno_;
};

// Store failures: a broken constraint, and every other SQLite failure.
class IntegrityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class OperationalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The store itself is broken or gone (a malformed file, a missing table or
// column, a file removed under its connections): no retry answers it, only
// a store made again from the working tree.
class StoreDamaged : public OperationalError {
 public:
  using OperationalError::OperationalError;
};

// The store takes no writes at all: its disk is full, it or its folder is
// read-only, another program holds its lock past the wait, or memory ran
// out. No single file is at fault, so a run stops at once and says why.
class StoreUnavailable : public OperationalError {
 public:
  using OperationalError::OperationalError;
};

// Cancellation of a running task. Deliberately not a std::exception, so an
// ordinary catch (const std::exception&) never swallows it.
struct Cancelled {};

}  // namespace quarno
