#include "quarno/common/text_arena.h"

#include <algorithm>
#include <cstring>

namespace quarno {

namespace {

// Large enough that the block headers cost nothing, small enough that a
// small tree's arena stays small.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

}  // namespace

void* TextArena::allocate(std::size_t bytes, std::size_t align) {
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  if (next_ == nullptr || pad + bytes > left_) {
    // A text larger than a block gets a block of its own.
    const std::size_t size = std::max(kBlockBytes, bytes + align);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    next_ = blocks_.back().get();
    left_ = size;
    pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  }
  std::byte* out = next_ + pad;
  next_ = out + bytes;
  left_ -= pad + bytes;
  return out;
}

std::string_view TextArena::keep(std::string_view text) {
  if (text.empty()) return {};
  char* out = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

std::span<const std::string_view> TextArena::keep_list(std::span<const std::string_view> views) {
  if (views.empty()) return {};
  auto* out = static_cast<std::string_view*>(allocate(views.size_bytes(), alignof(std::string_view)));
  std::uninitialized_copy(views.begin(), views.end(), out);
  return {out, views.size()};
}

}  // namespace quarno
