/*
 * Each thread keeps a chain of CancelScopes linked through outer_: a scope makes itself current
 * when built and restores the one it hid when destroyed, so scopes on a thread must end in reverse
 * order of creation.
 */
#include "quarno/common/cancellation.h"

#include "quarno/common/errors.h"

namespace quarno {

namespace {
thread_local const CancelScope* current_scope = nullptr;
}  // namespace

CancelScope::CancelScope(std::function<bool()> requested)
    : requested_(std::move(requested)), outer_(current_scope) {
  current_scope = this;
}

CancelScope::~CancelScope() { current_scope = outer_; }

bool cancellation_requested() {
  for (const CancelScope* scope = current_scope; scope != nullptr; scope = scope->outer_) {
    // A scope built with an empty function is passed over; the first test that answers true ends
    // the walk.
    if (scope->requested_ && scope->requested_()) return true;
  }
  return false;
}

void throw_if_cancelled() {
  if (cancellation_requested()) throw Cancelled{};
}

}  // namespace quarno
