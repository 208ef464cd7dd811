#pragma once
// Service health from the share of indexing errors among the indexed files.

#include <cstdint>
#include <string>

namespace quarno::tools {

struct HealthStatus {
  std::string value;  // "healthy", "degraded" or "unhealthy"
};

// Healthy below 5 % errors per indexed file, degraded below 25 %, unhealthy
// from there on; errors with no file indexed at all are unhealthy.
HealthStatus calculate_health_status(std::int64_t files, std::int64_t errors);

}  // namespace quarno::tools
