/*
 * Carries a two-letter language code from one run to the next through a small file, and turns it
 * into environment variables at start-up. Start-up and the writer share one reader, so content
 * other than en or es counts as nothing kept for both.
 */
#include "toolkit_language.h"

#include <clocale>
#include <cstdlib>
#include <string_view>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/state_file.h"

namespace velmoria::studio {
namespace {

// The messages locale the environment names, as setlocale would pick it.
std::string_view messages_locale() {
  // The first name with a non-empty value wins: an empty LC_ALL with LANG=es_ES.UTF-8 gives
  // es_ES.UTF-8. The view points into the environment, so use it before that variable is set
  // again.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return {};
}

}  // namespace

std::optional<std::filesystem::path> toolkit_language_file(const Context& context) {
  auto app_data = resolve_app_data(context);
  if (!app_data) return std::nullopt;
  return *app_data / "window-language";
}

std::optional<std::string> kept_toolkit_language(const std::filesystem::path& file) {
  auto bytes = read_state_bytes(file, 64);
  if (!bytes) return std::nullopt;
  std::string_view text = *bytes;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // The match is exact once trailing newlines and spaces are gone: "es\n" passes, "es_ES" does
  // not. The answer is copied because text only borrows from bytes.
  if (text == "en" || text == "es") return std::string(text);
  return std::nullopt;
}

void speak_kept_toolkit_language(const Context& context) {
  const auto file = toolkit_language_file(context);
  const auto language = file ? kept_toolkit_language(*file) : std::nullopt;
  if (!language) return;
  ::setenv("LANGUAGE", language->c_str(), 1);
  // The C locale reads no catalog whatever LANGUAGE says; its UTF-8 twin does, and changes nothing else.
  const std::string_view locale = messages_locale();
  if (locale.empty() || locale == "C" || locale == "POSIX") ::setenv("LC_MESSAGES", "C.UTF-8", 1);
  log_line("[window] the toolkit speaks {}, the language the page last named", *language);
}

void keep_toolkit_language(const std::filesystem::path& file, bool spanish) {
  const std::string_view language = spanish ? "es" : "en";
  // A missing or unrecognised file reads as none, which never equals the language, so it gets
  // written.
  if (kept_toolkit_language(file) == std::optional<std::string>(language)) return;
  if (auto written = write_file_atomic(file, language); !written)
    log_line("[window] could not keep the window's language: {}", written.error().display());
}

}  // namespace velmoria::studio
