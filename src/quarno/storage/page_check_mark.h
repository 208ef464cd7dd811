#pragma once
// Reading every page of a store costs about as much as a small run itself,
// and is wasted on a file nothing but a finished run wrote since its pages
// were last found whole. Such a file carries a mark (an extended attribute:
// it goes with the file and is lost with it) naming its size and time of
// change as that run left it; a file that no longer matches its mark, one
// with a log of unchecked pages beside it, or one without a mark (a copy, a
// file system without such attributes) is read whole as before.

#include <string>

namespace quarno::storage {

// True when the store file is as the run that marked it left it, with no
// write-ahead log holding pages beside it.
bool pages_known_whole(const std::string& db_path);

// Marks the store file as it is now, when no write-ahead log holds pages
// beside it; a failure to mark only means the next run reads every page.
void mark_pages_whole(const std::string& db_path);

}  // namespace quarno::storage
