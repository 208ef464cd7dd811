#pragma once
// The current row of a statement as the records' from_row factories take it.

#include "quarno/models/row.h"
#include "quarno/storage/database.h"

namespace quarno::storage {

// Integers, reals, texts (blobs as texts) and nulls, one value per column.
models::Row to_row(const Statement& st);

}  // namespace quarno::storage
