#pragma once
// One named logger per module, always writing to stderr (stdout carries MCP).

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace quarno {
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);
// Sets the level of every logger (from QUARNO_LOG_LEVEL when unset by the caller).
void set_log_level(spdlog::level::level_enum level);
}  // namespace quarno
