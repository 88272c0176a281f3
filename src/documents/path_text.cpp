/*
 * Checks the text of a path a caller names, without touching the file system. folder_path_refusal
 * holds the rules for absolute folders, and refuse_vault_path puts the control character check in
 * front of them so that its message names the vault.
 */
#include "documents/path_text.h"

#include <string>

#include "core/text/unicode_text.h"

namespace velmoria::documents {

bool holds_control_character(std::string_view text) { return text::contains_control(text); }

Expected<void, IpcError> refuse_control_characters(std::string_view path, std::string_view what) {
  if (holds_control_character(path))
    return std::unexpected(IpcError::runtime(std::string(what) + " must not contain control characters"));
  return {};
}

namespace {

constexpr std::string_view kTooLong = "the folder path is too long";
constexpr std::string_view kNotAbsolute = "the folder must be given as an absolute path";
constexpr std::string_view kUnsafeParts = "the folder path must not contain \"..\" or a NUL byte";
constexpr std::string_view kControlCharacters = "the folder path must not contain control characters";

IoError invalid_input(std::string_view message) { return IoError{std::string(message), 0}; }

}  // namespace

// The order settles which message is given. Length comes first, so the later scans run over at
// most 4,096 bytes, and NUL comes before the general check, which would also catch it but report
// it differently.
std::optional<IoError> folder_path_refusal(std::string_view folder) {
  if (folder.size() > kFolderPathMaxBytes) return invalid_input(kTooLong);
  if (folder.empty() || folder.front() != '/') return invalid_input(kNotAbsolute);
  if (folder.find('\0') != std::string_view::npos) return invalid_input(kUnsafeParts);
  if (holds_control_character(folder)) return invalid_input(kControlCharacters);
  // Compares whole components: "/a/.." splits into "", "a" and ".." and is refused, while "/a/..b"
  // passes. When no slash is left, end is the size and start becomes size + 1, which ends the
  // loop.
  for (std::size_t start = 0; start <= folder.size();) {
    std::size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    if (folder.substr(start, end - start) == "..") return invalid_input(kUnsafeParts);
    start = end + 1;
  }
  return std::nullopt;
}

Expected<void, IpcError> refuse_vault_path(const std::filesystem::path& vault) {
  TRY_VOID(refuse_control_characters(vault.native(), "vault path"));
  if (auto refusal = folder_path_refusal(vault.native())) return std::unexpected(IpcError::io(std::move(*refusal)));
  return {};
}

}  // namespace velmoria::documents
