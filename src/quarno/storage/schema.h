#pragma once
// The store's tables and indexes, and the version kept in PRAGMA user_version
// so a later layout can migrate older files.

#include "quarno/storage/database.h"

namespace quarno::storage {

inline constexpr int SCHEMA_VERSION = 4;

// Creates or upgrades the schema of the store file; throws OperationalError
// for a file written by a newer version.
void ensure_schema(Database& db);

}  // namespace quarno::storage
