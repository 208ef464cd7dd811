/*
 * Builds OSError's message as "[Errno N] text", adds ": context" only when context is non-empty,
 * and keeps the number for error_number().
 */
#include "quarno/common/errors.h"

#include <cstring>

namespace quarno {

namespace {
std::string describe(int err, const std::string& context) {
  std::string text = "[Errno " + std::to_string(err) + "] " + std::strerror(err);
  if (!context.empty()) text += ": " + context;
  return text;
}
}  // namespace

OSError::OSError(int err, const std::string& context)
    : std::runtime_error(describe(err, context)), errno_(err) {}

}  // namespace quarno
