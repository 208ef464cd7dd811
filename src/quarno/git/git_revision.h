#pragma once
// Files as they are at a revision of the history rather than in the working
// tree: their contents read from git and their symbols parsed from those
// contents with the syntax engine, so a branch that is not checked out is
// described by its own code.

#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarno/models/symbol.h"

namespace quarno::git {

// path -> content at `revision`, for the paths that are regular files there
// within the size limit of readable files; one git process for all of them.
std::unordered_map<std::string, std::string> read_files_at(const std::filesystem::path& root,
                                                           const std::string& revision,
                                                           const std::vector<std::string>& paths);

// path -> the symbols of the file's content at `revision` (not "file"
// symbols), for the paths that exist there in a supported language. The
// files parse side by side, each as soon as git has written it, and a content
// parsed before under the same path (by its object id) is not parsed again.
std::unordered_map<std::string, std::vector<models::Symbol>> symbols_at(
    const std::filesystem::path& root, const std::string& revision,
    const std::vector<std::string>& paths);

// The same for files whose object ids are known already (a diff names both
// sides' ids): path -> symbols for each (path, id) whose object is a file in
// a supported language within the size limit of readable files.
std::unordered_map<std::string, std::vector<models::Symbol>> symbols_of_objects(
    const std::filesystem::path& root, const std::vector<std::pair<std::string, std::string>>& objects);

}  // namespace quarno::git
