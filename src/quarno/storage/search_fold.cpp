#include "quarno/storage/search_fold.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "quarno/common/errors.h"

namespace quarno::storage {

namespace {

// The search index's tokenizer, one per connection (FTS5 tokenizers are not
// shared across connections).
struct Folder {
  fts5_tokenizer methods{};
  Fts5Tokenizer* tokenizer = nullptr;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (tokenizer) methods.xDelete(tokenizer);
  }
};

fts5_api* fts5_of(sqlite3* handle) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
  return api;
}

// Printable ASCII and the other bytes under 0x80 but NUL: the tokenizer folds
// them as A-Z to a-z and nothing else. A NUL ends its text.
bool plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte != 0 && byte < 0x80;
  });
}

char ascii_fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Each trigram the tokenizer gives starts one code point after the one
// before, so the first trigram and the last code point of each later one
// spell the folded text.
int append_trigram(void* context, int, const char* token, int bytes, int, int) {
  auto& folded = *static_cast<std::string*>(context);
  const std::string_view trigram(token, static_cast<std::size_t>(bytes));
  if (folded.empty()) {
    folded = trigram;
  } else {
    std::size_t last = trigram.size();
    while (last > 0 && (static_cast<unsigned char>(trigram[last - 1]) & 0xC0) == 0x80) --last;
    if (last > 0) --last;
    folded += trigram.substr(last);
  }
  return SQLITE_OK;
}

// The text as the index folds it; empty when it has no trigram.
std::string fold(Folder& folder, std::string_view text) {
  std::string folded;
  if (plain_ascii(text)) {
    if (text.size() >= 3) std::transform(text.begin(), text.end(), std::back_inserter(folded), ascii_fold);
    return folded;
  }
  folder.methods.xTokenize(folder.tokenizer, &folded, FTS5_TOKENIZE_DOCUMENT, text.data(),
                           static_cast<int>(text.size()), append_trigram);
  return folded;
}

// Whether plain ASCII `text` holds the folded `part`, without a copy: the
// check of every candidate row of a search.
bool ascii_holds(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < part.size() && ascii_fold(text[at + i]) == part[i]) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

std::string_view text_of(sqlite3_value* value) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string_view();
}

void folded_holds(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  try {
    Folder& folder = *static_cast<Folder*>(sqlite3_user_data(context));
    // The part is the query, the same on every row of a statement: folded once.
    std::string part_here;
    const auto* part = static_cast<const std::string*>(sqlite3_get_auxdata(context, 1));
    if (!part) {
      part_here = fold(folder, text_of(args[1]));
      part = &part_here;
      sqlite3_set_auxdata(context, 1, new std::string(part_here),
                          [](void* kept) { delete static_cast<std::string*>(kept); });
    }
    const std::string_view text = text_of(args[0]);
    bool holds = false;
    if (!part->empty()) {
      holds = plain_ascii(text) ? ascii_holds(text, *part) : fold(folder, text).find(*part) != std::string::npos;
    }
    sqlite3_result_int(context, holds ? 1 : 0);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace

void register_search_fold(sqlite3* handle) {
  fts5_api* api = fts5_of(handle);
  if (!api) throw OperationalError("the SQLite library has no full-text search (FTS5)");
  auto folder = std::make_unique<Folder>();
  void* tokenizer_context = nullptr;
  if (api->xFindTokenizer(api, "trigram", &tokenizer_context, &folder->methods) != SQLITE_OK ||
      folder->methods.xCreate(tokenizer_context, nullptr, 0, &folder->tokenizer) != SQLITE_OK) {
    throw OperationalError("the SQLite library has no trigram tokenizer");
  }
  const int rc = sqlite3_create_function_v2(
      handle, "folded_holds", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, folder.get(),
      folded_holds, nullptr, nullptr, [](void* kept) { delete static_cast<Folder*>(kept); });
  // The function owns the folder from here, even when making it failed.
  folder.release();
  if (rc != SQLITE_OK) throw OperationalError(sqlite3_errmsg(handle));
}

}  // namespace quarno::storage
