/*
 * Hashes link keys to 64-bit FNV-1a digests and packs a file's digests into one byte string and
 * back: link_key_record writes each digest as 8 bytes, least significant first, and
 * read_link_key_record reverses exactly that layout.
 */
#include "quarno/storage/link_keys.h"

namespace quarno::storage {

namespace {

constexpr std::size_t kDigestBytes = 8;

}  // namespace

// FNV-1a: stable across builds and machines, as a stored value must be.
std::int64_t link_key_digest(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : key) {
    // The byte is taken as unsigned, so keys with bytes above 0x7F hash alike whether char is
    // signed or not.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return static_cast<std::int64_t>(hash);
}

std::string link_key_record(const std::vector<std::int64_t>& digests) {
  std::string record;
  record.reserve(digests.size() * kDigestBytes);
  for (const std::int64_t digest : digests) {
    const auto bits = static_cast<std::uint64_t>(digest);
    for (std::size_t i = 0; i < kDigestBytes; ++i) record.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  return record;
}

std::vector<std::int64_t> read_link_key_record(std::string_view record) {
  std::vector<std::int64_t> digests;
  digests.reserve(record.size() / kDigestBytes);
  // Trailing bytes short of a whole digest are ignored: a 17-byte record gives two digests.
  for (std::size_t at = 0; at + kDigestBytes <= record.size(); at += kDigestBytes) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kDigestBytes; ++i) {
      bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(record[at + i])) << (8 * i);
    }
    digests.push_back(static_cast<std::int64_t>(bits));
  }
  return digests;
}

}  // namespace quarno::storage
