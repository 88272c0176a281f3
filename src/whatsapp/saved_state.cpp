/*
 * Reads and writes the small record of the connection, and makes the random values used as keys
 * and tokens. read_saved() keeps a file that cannot be read apart from one that is missing or
 * unusable, and load() folds both into the default record. save() replaces the file and does not
 * merge, so a caller changing one field has to read the record first.
 */
#include "whatsapp/saved_state.h"

#include <openssl/rand.h>

#include <system_error>

#include "auth/tenant_json.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/io_sentence.h"
#include "core/log.h"
#include "core/state_file.h"
#include "core/text/hex.h"

namespace velmoria::whatsapp {

std::optional<Saved> parse_saved(std::string_view text) {
  auto parsed = auth::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  if (!object.contains("enabled")) return std::nullopt;
  auto enabled = auth::required_bool(object, "enabled");
  auto tenant_id = auth::optional_string(object, "tenant_id");
  auto linked = auth::bool_or(object, "linked", false);
  // One field of a wrong type discards the whole record; an absent `linked` counts as false.
  if (!enabled || !tenant_id || !linked) return std::nullopt;
  return Saved{*enabled, std::move(*tenant_id), *linked};
}

std::string serialise_saved(const Saved& saved) {
  Json tenant = saved.tenant_id ? Json(*saved.tenant_id) : Json(nullptr);
  // Written by hand so the layout (indentation, key order, no final newline) is fixed; the tenant
  // id goes through the JSON writer for its escaping.
  std::string out = "{\n  \"enabled\": ";
  out += saved.enabled ? "true" : "false";
  out += ",\n  \"tenant_id\": ";
  // Invalid UTF-8 in the id is replaced, where the writer's default would throw.
  out += tenant.dump(-1, ' ', false, Json::error_handler_t::replace);
  out += ",\n  \"linked\": ";
  out += saved.linked ? "true" : "false";
  out += "\n}";
  return out;
}

Expected<Saved, IoError> read_saved(const std::filesystem::path& root) {
  auto bytes = read_state_bytes(root / "state.json");
  if (!bytes) {
    // A missing file is the normal state before the first save, hence no error.
    if (bytes.error().code == ENOENT) return Saved{};
    return std::unexpected(std::move(bytes).error());
  }
  return parse_saved(*bytes).value_or(Saved{});
}

Saved load(const std::filesystem::path& root) {
  auto saved = read_saved(root);
  if (saved) return std::move(*saved);
  log_line("[whatsapp] treated as switched off: {}", logged_io_sentence(saved.error()));
  return {};
}

Expected<void, IpcError> save(const std::filesystem::path& root, const Saved& saved) {
  std::error_code ec;
  create_private_folders(root, ec);
  if (ec) return std::unexpected(IpcError::io(IoError::from_errno("create " + root.string(), ec.value())));
  // Has to come before the write, which would otherwise meet the refused entry at the same path;
  // if it fails, nothing is written.
  if (auto aside = set_aside_refused(root / "state.json", std::chrono::system_clock::now()); !aside)
    return std::unexpected(IpcError::io(aside.error()));
  auto written = write_file_atomic(root / "state.json", serialise_saved(saved));
  if (!written) return std::unexpected(IpcError::io(written.error()));
  return {};
}

std::string random_hex() {
  unsigned char bytes[32];
  // Ends the process, because continuing would mean using predictable bytes as a key or token.
  if (RAND_bytes(bytes, sizeof bytes) != 1) fatal("the secure random source failed");
  return text::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

const std::string& api_token() {
  // Initialised once even when several threads ask at the same time, so all of them get the same
  // token.
  static const std::string token = random_hex();
  return token;
}

}  // namespace velmoria::whatsapp
