#include "quarno/common/logging.h"

#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "quarno/common/utf8.h"

namespace quarno {

namespace {

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %l [%n] %v";

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

// All loggers share one sink so lines from different modules never interleave mid-line.
spdlog::sink_ptr shared_sink() {
  static spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  return sink;
}

// The level QUARNO_LOG_LEVEL names, if it names one. A word that is no level
// is said on stderr once (the loggers may not exist yet), and counts as unset.
std::optional<spdlog::level::level_enum> environment_level() {
  static const std::optional<spdlog::level::level_enum> level =
      []() -> std::optional<spdlog::level::level_enum> {
    const char* raw = std::getenv("QUARNO_LOG_LEVEL");
    if (raw == nullptr || *raw == '\0') return std::nullopt;
    const std::string name = utf8::lower(utf8::strip(raw));
    const auto parsed = spdlog::level::from_str(name);
    // from_str answers "off" for unknown words; only honour "off" when asked for.
    if (parsed == spdlog::level::off && name != "off") {
      std::fprintf(stderr,
                   "dunvo-quarno: QUARNO_LOG_LEVEL=%s is not a log level (trace, debug, info, warn, "
                   "error, critical or off); the default level is kept\n",
                   raw);
      return std::nullopt;
    }
    return parsed;
  }();
  return level;
}

spdlog::level::level_enum& current_level() {
  static spdlog::level::level_enum level = environment_level().value_or(spdlog::level::info);
  return level;
}

// spdlog's own default logger writes to stdout, which carries MCP messages;
// route it to the shared stderr sink before anything can log through it.
void install_default_logger() {
  static const bool installed = [] {
    auto fallback = std::make_shared<spdlog::logger>("quarno", shared_sink());
    fallback->set_level(current_level());
    fallback->set_pattern(kPattern);
    spdlog::set_default_logger(fallback);
    return true;
  }();
  (void)installed;
}

const bool kDefaultLoggerInstalled = (install_default_logger(), true);

}  // namespace

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  install_default_logger();
  std::lock_guard<std::mutex> lock(registry_mutex());
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, shared_sink());
  logger->set_level(current_level());
  logger->set_pattern(kPattern);
  spdlog::register_logger(logger);
  return logger;
}

void use_default_log_level(spdlog::level::level_enum level) {
  if (!environment_level()) set_log_level(level);
}

void set_log_level(spdlog::level::level_enum level) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  current_level() = level;
  spdlog::apply_all([level](const std::shared_ptr<spdlog::logger>& l) { l->set_level(level); });
}

std::string log_excerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string excerpt(utf8::cut(text, limit));
  excerpt += "... (" + std::to_string(text.size()) + " bytes)";
  return excerpt;
}

}  // namespace quarno
