#pragma once
// Raised when a path that must be read directly turns out to be a symbolic link.

#include <stdexcept>

namespace quarno::files {

class SymlinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quarno::files
