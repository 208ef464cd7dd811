#pragma once
// The store's tables and indexes, and the version kept in PRAGMA user_version
// so a later layout can migrate older files.

#include "quarno/storage/database.h"

namespace quarno::storage {

inline constexpr int SCHEMA_VERSION = 13;

// Creates or upgrades the schema of the store file; throws OperationalError
// for a file written by a newer version.
void ensure_schema(Database& db);

// Throws StoreDamaged when the store lacks a table or a column of the schema
// ensure_schema makes (a file cut short or a page that does not parse fails
// on its own as it is read), and records that damage with the store.
void check_schema(Database& db);
// Throws StoreDamaged (and records it) when a page of the store does not
// parse. It reads every page: a fraction of a second for a hundred
// megabytes, so it runs where a whole store is asked for (an index run),
// not at every open.
void check_pages(Database& db);

// Row-by-row upkeep of the symbol search index costs more than the rest of a
// bulk write together, while one rebuild from the table costs little: a run
// that rewrites the store pauses the upkeep, and the transaction that
// completes a run resumes it (rebuilding the index if it was paused). A run
// killed while paused leaves the store incomplete, so the next run pauses
// and resumes again.
void pause_symbol_search(Database& db);
void resume_symbol_search(Database& db);
// False while the upkeep is paused: the search index then holds nothing of
// the rows written since, and searches must read the table itself.
bool symbol_search_current(Database& db);

// A build into an empty store has no reader to serve until it completes:
// its symbol lookup indexes are made once from the rows, which costs a
// fraction of keeping them row by row (the file index stays: the writer's
// own lookups use it). The same run record guards them as the search index.
void pause_symbol_indexes(Database& db);
void resume_symbol_indexes(Database& db);

// A rebuild of every link drops the link tables' indexes and makes them again
// once the rows are in, inside its transaction: readers keep the old links
// and their indexes until it commits. The count of links is set aside and
// made again with them.
void drop_link_indexes(Database& db);
void create_link_indexes(Database& db);
// Keeping the count of links row by row costs a deleted link several times
// what deleting it costs: a write that takes out or puts in every link sets
// it aside first (the count then reads as not kept), and resuming counts the
// table once. A run killed meanwhile leaves it set aside until a run that
// makes every link again, which the store's unfinished record asks for.
void pause_edge_tally(Database& db);
void resume_edge_tally(Database& db);

}  // namespace quarno::storage
