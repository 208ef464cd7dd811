#pragma once
// Keeps the served store whole. A store found damaged (a query failed on a
// page that does not parse, or on a table or column that is missing) or
// removed under the server (its folder cleaned away) is set aside and made
// anew from the working tree, keeping the understandings it held (see
// storage/damaged_store.h); a store that another file replaced, or whose
// write-ahead log or shared-memory file was removed, is opened again and
// brought up to date. Trouble is noticed on the failure itself (the store
// tells of it on any thread) and by a look at its files every few seconds.
//
// Until the new store is in place nothing that reads the store is answered
// (calls wait, as for a first build) and index_status says "indexing" with
// the reason; until it is whole, calls that read the index wait for the
// build. Only the loop thread uses this object.

#include <asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarno/storage/damaged_store.h"

namespace quarno::server {

class ToolServer;

class StoreRecovery {
 public:
  explicit StoreRecovery(ToolServer& server);
  ~StoreRecovery();
  StoreRecovery(const StoreRecovery&) = delete;
  StoreRecovery& operator=(const StoreRecovery&) = delete;

  // Makes the store's directories again before a new store is made there
  // (the serve command's checks); unset, they are made as they are.
  std::function<void()> prepare_location;

  // Looks at the store's files every few seconds from now on.
  void watch();
  // Nothing more is started after this.
  void stop();
  // Looks at the store now; starts its recovery when it is damaged or gone.
  void check();
  // The store was made anew as it was opened, before serving: said while
  // the first build runs.
  void opened_after_repair(storage::StoreRepair repair);

  // From the moment trouble is noticed until a store is in place again (or
  // making one has failed for good).
  bool store_unusable() const { return waiting_.has_value() && !gave_up_; }
  // While a store made anew is filled.
  bool store_being_made() const;
  // What index_status tells: the trouble and what is done about it while
  // it lasts, and afterwards what could not be kept.
  std::optional<std::string> status_hint() const;

 private:
  enum class Remedy { kReopen, kRebuild };
  struct Trouble {
    Remedy remedy;
    std::string what_happened;  // follows "The index store "
  };
  void begin(Trouble trouble);
  // Waits until no run and no call uses the store, then puts a store in
  // place and starts the run that fills it.
  void wait_for_quiet();
  void put_store_in_place();
  void start_run(bool rebuild);
  void make_location();

  ToolServer& server_;
  std::optional<Trouble> waiting_;
  std::optional<storage::StoreRepair> repair_;
  // Stores made anew since the last run that completed: a store that fails
  // again and again is given up (its reason stays in the status).
  int repairs_in_a_row_ = 0;
  bool gave_up_ = false;
  bool watching_ = false;
  bool stopped_ = false;
  asio::steady_timer look_;
  asio::steady_timer quiet_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarno::server
