// The toolkit's own words (its menus, the folder chooser's places and columns) in the member's
// language. Those come from the toolkit's and the web engine's message catalogs, read in the
// language the process starts with, so the language the page last named is kept in a small file
// and set for the process before the toolkit starts. A change at run time reaches the words the
// window labels itself at once (the page's menu, the choosers' buttons) and the catalogs' words at
// the next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/context.h"

namespace velmoria::studio {

// Where the language is kept: in the application's data folder; none without one.
std::optional<std::filesystem::path> toolkit_language_file(const Context& context);

// The language kept at `file` ("en" or "es"), none for anything else or no file.
std::optional<std::string> kept_toolkit_language(const std::filesystem::path& file);

// Sets the process's message language to the kept one (LANGUAGE, and a messages locale that lets it
// count where the environment names none). Call before the toolkit starts and before any thread.
void speak_kept_toolkit_language(const Context& context);

// Keeps `spanish` as the language for the next start (blocking: a worker's job).
void keep_toolkit_language(const std::filesystem::path& file, bool spanish);

}  // namespace velmoria::studio
