#include "quarno/indexing/file_references.h"

#include <algorithm>

#include "quarno/common/errors.h"

namespace quarno::indexing {

namespace {

void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_text(std::string& out, const std::string& text) {
  put_varint(out, text.size());
  out += text;
}

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool done() const { return pos_ >= data_.size(); }
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size()) break;
      const auto byte = static_cast<unsigned char>(data_[pos_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    throw ValueError("damaged reference record");
  }
  std::string text() {
    const std::uint64_t size = varint();
    if (size > data_.size() - pos_) throw ValueError("damaged reference record");
    std::string out(data_.substr(pos_, size));
    pos_ += size;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<StoredReference> assign_sources(const std::vector<engines::ReferenceInfo>& references,
                                            const std::vector<models::Symbol>& symbols) {
  std::vector<StoredReference> out;
  if (symbols.empty() || !symbols.front().id) return out;
  struct Range {
    int start;
    int end;
    std::int64_t id;
  };
  std::vector<Range> ranges;
  ranges.reserve(symbols.size());
  for (const auto& s : symbols) {
    if (s.id) ranges.push_back({s.start_line, s.end_line, *s.id});
  }
  // Latest start first, then the shortest: the first hit of the smallest
  // size is the innermost symbol.
  std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    if (a.start != b.start) return a.start > b.start;
    return (a.end - a.start) < (b.end - b.start);
  });
  const std::int64_t fallback = *symbols.front().id;
  out.reserve(references.size());
  for (const auto& ref : references) {
    std::int64_t source = fallback;
    int best = -1;
    for (const auto& r : ranges) {
      if (r.start <= ref.line && ref.line <= r.end) {
        const int size = r.end - r.start;
        if (best < 0 || size < best) {
          best = size;
          source = r.id;
        }
      }
    }
    out.push_back({source, ref.name, ref.line, ref.kind, ref.module, ref.alias, ref.qualifier});
  }
  return out;
}

std::string encode_references(const std::vector<StoredReference>& references) {
  std::string out;
  out.reserve(references.size() * 16);
  for (const auto& ref : references) {
    put_varint(out, static_cast<std::uint64_t>(ref.source_id));
    put_varint(out, static_cast<std::uint64_t>(std::max(ref.line, 0)));
    put_text(out, ref.kind);
    put_text(out, ref.name);
    put_text(out, ref.module);
    put_text(out, ref.alias);
    put_text(out, ref.qualifier);
  }
  return out;
}

std::vector<StoredReference> decode_references(std::string_view data) {
  std::vector<StoredReference> out;
  Reader in(data);
  while (!in.done()) {
    StoredReference ref;
    ref.source_id = static_cast<std::int64_t>(in.varint());
    ref.line = static_cast<int>(in.varint());
    ref.kind = in.text();
    ref.name = in.text();
    ref.module = in.text();
    ref.alias = in.text();
    ref.qualifier = in.text();
    out.push_back(std::move(ref));
  }
  return out;
}

}  // namespace quarno::indexing
