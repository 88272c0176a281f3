// Whether one path lies within another, as the jails' checks ask it: on the paths as written
// (no link is followed), each normalised first, so "/home/a/", "/home/./a" and "/home/a" are one
// folder and "/home/ab" is not inside "/home/a".
#pragma once

#include <filesystem>

namespace velmoria::shell {

// `path` without "." or ".." components and without a trailing separator.
std::filesystem::path lexical_folder(const std::filesystem::path& path);

// `inner` is `outer` or lies below it, comparing whole components. An empty path is within
// nothing and holds nothing.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace velmoria::shell
