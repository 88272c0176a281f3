// The saved record of the WhatsApp connection (`state.json` in the root folder): whether it is
// switched on, for which scope, and whether a phone was ever linked since; and the per-process API
// token shared with the bridge and the tools server. Blocking file work on the caller's thread; the
// callers hold the lifecycle lock around every read-modify-write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::whatsapp {

struct Saved {
  bool enabled = false;
  std::optional<std::string> tenant_id;
  bool linked = false;
  bool operator==(const Saved&) const = default;
};

// The record in `text`, or none when the text is not a usable record: not one JSON object, a
// repeated key, a wrong type, no `enabled`, or anything but white space after the object.
std::optional<Saved> parse_saved(std::string_view text);

// The file's exact bytes: two-space indentation, keys in order, `tenant_id` null when absent, no
// newline after the closing brace.
std::string serialise_saved(const Saved& saved);

// The record in root/state.json; the default record when it is missing or not a usable record.
// What read_state_bytes refuses there (or fails to read) is the error: never the member's "off".
Expected<Saved, IoError> read_saved(const std::filesystem::path& root);

// read_saved() for callers that only ask whether to act: a file that could not be read is logged
// and reads as the default record, so nothing is started or recorded on a choice nobody made.
Saved load(const std::filesystem::path& root);

// Creates root when missing, sets aside what stood refused at root/state.json (set_aside_refused)
// and replaces the file whole (write_file_atomic). Failures are of the I/O kind; the previous file
// is then untouched.
Expected<void, IpcError> save(const std::filesystem::path& root, const Saved& saved);

// 32 bytes of the secure random source as 64 lower-case hexadecimal characters.
std::string random_hex();

// The API token of this process: made once, on first use, by random_hex; never stored.
const std::string& api_token();

}  // namespace velmoria::whatsapp
