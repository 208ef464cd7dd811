#include "quarno/tools/answer_warmup.h"

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/thread_priority.h"
#include "quarno/storage/database.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/code_search.h"

namespace quarno::tools {

AnswerWarmer::AnswerWarmer(storage::Repository& repository, std::optional<std::filesystem::path> repo_root)
    : repository_(repository), repo_root_(std::move(repo_root)), warming_([this](std::stop_token stop) {
        warm(stop);
      }) {}

std::uint64_t AnswerWarmer::run_started() { return ++runs_started_; }

void AnswerWarmer::run_completed(std::uint64_t run) {
  if (run != runs_started_) return;
  completed_run_ = run;
  warming_.ask();
}

void AnswerWarmer::warm(std::stop_token stop) {
  // Work no call waits on weighs a worker's share of the cores.
  run_as_worker_thread();
  const std::uint64_t run = completed_run_;
  {
    const CancelScope scope([&] { return stop.stop_requested() || runs_started_ != run; });
    try {
      repository_.get_dead_code(std::nullopt, 0, 0);
      if (repo_root_ && !repo_root_->empty()) prepare_search_filters(repository_, *repo_root_);
    } catch (const Cancelled&) {
      // A run started, or the server stops.
    } catch (const std::exception& error) {
      // The next ask makes the answer itself and reports what fails.
      get_logger("answer_warmup")->warn("Preparing answers after the index run failed: {}", error.what());
    }
  }
  // Between runs the connection would only keep the store's pages it read
  // mapped into the server's memory.
  repository_.db().release_thread_connection();
}

}  // namespace quarno::tools
