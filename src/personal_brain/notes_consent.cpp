/*
 * Turns the consent file into a map of tenants and back, and derives the cursor file name for a
 * grant. Loading reads the whole file through one checked descriptor and hands the text to the
 * parser, which accepts all entries or none. Saving replaces the whole file, so a caller changing
 * one tenant has to load the map, edit it and save it back.
 */
#include "personal_brain/notes_consent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/json.h"
#include "core/unique_fd.h"
#include "personal_brain/sync_driver.h"

namespace velmoria::personal_brain {
namespace {

// Takes an object or a four-element array in the order grant, active, last sync, sent count. The
// object may leave out last_synced_at; the array has to hold its place, with null for no sync yet.
std::optional<Consent> read_consent(const Json& v) {
  Consent c;
  const Json *grant = nullptr, *active = nullptr, *last = nullptr, *sent = nullptr;
  if (v.is_array()) {
    if (v.size() != 4) return std::nullopt;
    grant = &v[0], active = &v[1], last = &v[2], sent = &v[3];
  } else if (v.is_object()) {
    auto g = v.find("grant_id"), a = v.find("active"), l = v.find("last_synced_at"), s = v.find("notes_sent");
    if (g == v.end() || a == v.end() || s == v.end()) return std::nullopt;
    grant = &*g, active = &*a, sent = &*s;
    if (l != v.end()) last = &*l;
  } else {
    return std::nullopt;
  }
  if (!grant->is_string() || !active->is_boolean() || !sent->is_number_unsigned()) return std::nullopt;
  // The count is narrowed to 32 bits below; without this check 4294967296 would become 0.
  if (sent->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  if (last && !last->is_null() && !last->is_string()) return std::nullopt;
  c.grant_id = grant->get<std::string>();
  c.active = active->get<bool>();
  if (last && last->is_string()) c.last_synced_at = last->get<std::string>();
  c.notes_sent = static_cast<std::uint32_t>(sent->get<std::uint64_t>());
  return c;
}

}  // namespace

Consents parse_consents(std::string_view text) {
  auto json = parse_json(text);
  if (!json || !json->is_object()) return {};
  Consents out;
  for (const auto& [tenant, value] : json->items()) {
    auto consent = read_consent(value);
    // Entries already read are dropped too, so a damaged file grants nothing rather than a part of
    // what it held.
    if (!consent) return {};
    out[tenant] = std::move(*consent);
  }
  return out;
}

Consents load_consents(const std::filesystem::path& state_dir) {
  const auto path = state_dir / kConsentFileName;
  // O_NONBLOCK keeps a FIFO under this name from blocking the open; the type is then checked on
  // the descriptor itself, so the file tested is the file read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 16 * 1024 * 1024) return {};
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // End of file before the measured size means the file shrank meanwhile, and counts as
    // unreadable.
    if (n <= 0) return {};
    done += static_cast<std::size_t>(n);
  }
  return parse_consents(bytes);
}

std::string serialize_consents(const Consents& consents) {
  Json out = Json::object();
  for (const auto& [tenant, c] : consents) {
    Json v = Json::object();
    v["grant_id"] = c.grant_id;
    v["active"] = c.active;
    v["last_synced_at"] = c.last_synced_at ? Json(*c.last_synced_at) : Json(nullptr);
    v["notes_sent"] = c.notes_sent;
    out[tenant] = std::move(v);
  }
  return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

bool save_consents(const std::filesystem::path& state_dir, const Consents& consents) {
  return write_state_bytes(state_dir / kConsentFileName, serialize_consents(consents)).has_value();
}

// Reads the file anew on each call, so a saved change counts from the next call. An inactive
// consent and an absent one give the same answer.
std::optional<Consent> active_consent(const std::filesystem::path& state_dir, std::string_view tenant_id) {
  const Consents all = load_consents(state_dir);
  auto it = all.find(std::string(tenant_id));
  if (it == all.end() || !it->second.active) return std::nullopt;
  return it->second;
}

bool valid_grant_id(std::string_view grant_id) {
  if (grant_id.size() != 64) return false;
  for (char c : grant_id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The hex check also keeps separators and dots out of the file name. Letter case is kept, so ids
// differing only in case name different files.
std::optional<std::filesystem::path> cursor_path(const std::filesystem::path& state_dir, std::string_view grant_id) {
  if (!valid_grant_id(grant_id)) return std::nullopt;
  return state_dir / ("notes-sync-cursor-" + std::string(grant_id) + ".json");
}

}  // namespace velmoria::personal_brain
