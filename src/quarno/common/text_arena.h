#pragma once
// Storage for many small texts (and lists of views of them) that live and
// die together: each kept in blocks that never move, so a view of it stays
// valid for the arena's life. A large model of short names costs its bytes
// here, not a heap block and a string header per name.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quarno {

class TextArena {
 public:
  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text);
  // A list of views that lives as long as the arena (the views themselves
  // are taken as given).
  std::span<const std::string_view> keep_list(std::span<const std::string_view> views);

 private:
  void* allocate(std::size_t bytes, std::size_t align);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace quarno
