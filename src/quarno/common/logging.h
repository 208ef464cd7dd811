#pragma once
// One named logger per module, always writing to stderr (stdout carries MCP).

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>

namespace quarno {
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);
// Sets the level of every logger.
void set_log_level(spdlog::level::level_enum level);
// The level is QUARNO_LOG_LEVEL when it names one, else info; a command whose
// default is another level sets it here, and the environment still wins.
void use_default_log_level(spdlog::level::level_enum level);
// A client's value as a log line shows it: the first ~1 KB and the full size,
// so a multi-megabyte argument never lands in the log whole.
std::string log_excerpt(std::string_view text, std::size_t limit = 1024);
}  // namespace quarno
