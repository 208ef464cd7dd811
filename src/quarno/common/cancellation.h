#pragma once
// Stop requests for the work running on this thread. A tool call or an
// indexing run installs a scope with its own stop test; code far below it (a
// git child process, a long store query, a walk over the tree) asks the
// thread's scope, so a stop reaches it without passing a token through every
// call on the way.

#include <functional>

namespace quarno {

class CancelScope {
 public:
  // `requested` is asked from this thread only, as often as the work checks.
  explicit CancelScope(std::function<bool()> requested);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::function<bool()> requested_;
  const CancelScope* outer_;

  friend bool cancellation_requested();
};

// True when the innermost scope of this thread asks to stop (or an outer one).
bool cancellation_requested();
// Throws Cancelled when cancellation_requested().
void throw_if_cancelled();

}  // namespace quarno
