/*
 * Labels health by errors per file: 3 errors over 20 files gives 0.15, degraded. No errors is
 * healthy even without files.
 */
#include "quarno/tools/health.h"

namespace quarno::tools {

HealthStatus calculate_health_status(std::int64_t files, std::int64_t errors) {
  if (errors <= 0) return {"healthy"};
  if (files <= 0) return {"unhealthy"};
  const double rate = static_cast<double>(errors) / static_cast<double>(files);
  if (rate < 0.05) return {"healthy"};
  if (rate < 0.25) return {"degraded"};
  return {"unhealthy"};
}

}  // namespace quarno::tools
