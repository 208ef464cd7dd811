#pragma once
// Resolving the links of many files at once: on a pool of threads that
// take file after file, a few rounds of files ahead of the calling thread,
// which writes each round once all its files are resolved. Rounds bound the
// links held in memory, also when a few files hold most symbols.

#include <cstdint>
#include <functional>
#include <vector>

#include "quarno/indexing/edge_resolution.h"
#include "quarno/indexing/tree_view.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

// Resolves the links of `files` (files of `view`) against `view`, on
// `threads` threads besides the caller's. Each file's kept references are
// read from `repository` on the calling thread. `write` gets each round in
// file order, on the calling thread: the position of its first file in
// `files`, and the round's links (one per file), which it may take apart.
// `prepare`, when given, gets each file's links as soon as they are made, on
// the resolver that made them, with the file's position in `files`: what it
// does there costs the writing thread nothing. `writable`, when given, says
// whether a write could go now: while it cannot (the store is busy with other
// writes), the resolvers are handed rounds further ahead.
using PrepareLinks = std::function<void(std::size_t index, FileLinks& links)>;
void resolve_in_rounds(const TreeView& view, const std::vector<std::int64_t>& files, storage::Repository& repository,
                       std::size_t threads,
                       const std::function<void(std::size_t first, std::vector<FileLinks>& links)>& write,
                       const PrepareLinks& prepare = {}, const std::function<bool()>& writable = {});

}  // namespace quarno::indexing
