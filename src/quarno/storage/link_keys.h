#pragma once
// How the keys a file's links were resolved from are stored: each as a
// 64-bit digest of its text, a file's all as one record of digests. Keys
// only choose which files a change links again, so two keys that share a
// digest cost a file linked needlessly, never a link left stale; and the
// digests are a fraction of the texts' size, which every build writes whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::storage {

std::int64_t link_key_digest(std::string_view key);

// The record of a file's digests: 8 bytes each, least significant first.
std::string link_key_record(const std::vector<std::int64_t>& digests);
std::vector<std::int64_t> read_link_key_record(std::string_view record);

}  // namespace quarno::storage
