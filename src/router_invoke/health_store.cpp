#include "router_invoke/health_store.h"

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/log.h"
#include "core/state_file.h"
#include "core/text/utf8.h"
#include "router_invoke/account_descriptors.h"
#include "runtime/wire_json.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;

std::optional<AccountHealth> health_from_word(std::string_view word) {
  if (word == "needs_reauth") return AccountHealth::needs_reauth;
  if (word == "capped") return AccountHealth::capped;
  return std::nullopt;
}

}  // namespace

std::string_view health_word(AccountHealth health) {
  return health == AccountHealth::needs_reauth ? "needs_reauth" : "capped";
}

Expected<HealthStore, std::string> HealthStore::parse(std::string_view text) {
  auto json = runtime::parse_wire_json(text);
  if (!json)
    return std::unexpected(json.error().offset ? json_syntax_message(text, *json.error().offset, "invalid JSON")
                                               : json.error().message);
  if (!json->is_object()) return std::unexpected("the store is not a JSON object");
  auto quoted = [](const std::string& id) { return Json(id).dump(-1, ' ', false, Json::error_handler_t::replace); };
  HealthStore store;
  // An entry that cannot be read is left out alone: the marks and memories beside it stay.
  auto drop = [&store](std::string why) {
    if (store.dropped_entries++ == 0) store.first_dropped = std::move(why);
  };
  bool seen = false;
  bool seen_signed_in = false;
  for (const auto& [key, value] : json->members) {
    if (key == "signed_in") {
      if (seen_signed_in) return std::unexpected("duplicate field `signed_in`");
      seen_signed_in = true;
      if (!value.is_array()) return std::unexpected("invalid type for `signed_in`: expected a list");
      for (const auto& id : value.items) {
        if (id.is_string()) store.signed_in.insert(id.text);
        else drop("an entry of `signed_in` is not an account id");
      }
      continue;
    }
    if (key != "statuses") continue;
    if (seen) return std::unexpected("duplicate field `statuses`");
    seen = true;
    if (!value.is_object()) return std::unexpected("invalid type for `statuses`: expected an object");
    for (const auto& [id, word] : value.members) {
      auto health = word.is_string() ? health_from_word(word.text) : std::nullopt;
      if (!health) drop(fmt::format("unknown health for account {}", quoted(id)));
      else if (!store.statuses.emplace(id, *health).second) drop(fmt::format("duplicate account {} in `statuses`", quoted(id)));
    }
  }
  // A mark is the later word of the two: only a store written by hand holds both.
  for (const auto& [id, health] : store.statuses) store.signed_in.erase(id);
  return store;
}

HealthStore HealthStore::load(const fs::path& path) {
  auto text = read_state_bytes(path);
  if (!text) {
    // Like a missing or unreadable file, what is not a store file is an empty store (the reader
    // said why); it is kept until the next change sets it aside.
    if (!refused_state_file(text.error())) return {};
    HealthStore refused;
    refused.refused_file = true;
    return refused;
  }
  // Like a missing or unreadable file, one that is not UTF-8 is silently an empty store.
  if (!text::is_valid_utf8(*text)) return {};
  auto store = parse(*text);
  if (store) {
    if (store->dropped_entries > 0)
      log_line("claude_account_health: store at {} has {} entr{} that could not be read, left out ({}); the rest is kept",
               path.string(), store->dropped_entries, store->dropped_entries == 1 ? "y" : "ies", store->first_dropped);
    return std::move(*store);
  }
  log_line("claude_account_health: store at {} is corrupt ({}); treating as empty", path.string(), store.error());
  HealthStore empty;
  empty.loaded_from_corrupt_file = true;
  return empty;
}

HealthStore HealthStore::load_for(const ProviderDescriptor& provider, const Context& context) {
  auto path = provider.health_path(context);
  if (!path) return {};
  return load(*path);
}

HealthStore HealthStore::load_default(const Context& context) { return load_for(CLAUDE, context); }

std::string HealthStore::serialize() const {
  Json statuses_json = Json::object();
  for (const auto& [id, health] : statuses) statuses_json[id] = std::string(health_word(health));
  Json out = Json::object();
  // Written only when there is one, so a store that remembers none keeps its first form.
  if (!signed_in.empty()) out["signed_in"] = Json(signed_in);
  out["statuses"] = std::move(statuses_json);
  return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

AccountResult<void> HealthStore::save(const fs::path& path) const { return persist_bytes_atomically(path, serialize()); }

bool HealthStore::apply_observations(const std::vector<HealthObservation>& observations) {
  bool changed = false;
  for (const auto& [id, health] : observations) {
    if (!health) {
      changed |= statuses.erase(id) > 0;
      changed |= signed_in.insert(id).second;
      continue;
    }
    changed |= signed_in.erase(id) > 0;
    auto [it, inserted] = statuses.try_emplace(id, *health);
    if (!inserted && it->second != *health) {
      it->second = *health;
      inserted = true;
    }
    changed |= inserted;
  }
  return changed;
}

void HealthStore::mark(std::string_view id) {
  statuses[std::string(id)] = AccountHealth::needs_reauth;
  signed_in.erase(std::string(id));
}

bool HealthStore::clear(std::string_view id) {
  const bool marked = statuses.erase(std::string(id)) > 0;
  return signed_in.erase(std::string(id)) > 0 || marked;
}

std::optional<AccountHealth> HealthStore::get(std::string_view id) const {
  auto it = statuses.find(std::string(id));
  if (it == statuses.end()) return std::nullopt;
  return it->second;
}

bool HealthStore::answered_signed_in(std::string_view id) const { return signed_in.contains(std::string(id)); }

bool reconcile_health_from_auth_status(HealthStore& store, std::string_view id, bool signed_in) {
  if (!signed_in) return store.apply_observations({{std::string(id), AccountHealth::needs_reauth}});
  // A usage limit outlives a sign-in check: the account stays capped and is not remembered.
  if (store.get(id) == AccountHealth::capped) return false;
  const bool cleared = store.get(id) == AccountHealth::needs_reauth && store.statuses.erase(std::string(id)) > 0;
  return store.signed_in.insert(std::string(id)).second || cleared;
}

AccountResult<HealthLock> HealthLock::acquire(const fs::path& store_path, std::chrono::milliseconds wait) {
  return HealthLock(TRY(acquire_account_lock(store_path, wait, "timed out waiting for account-health lock")));
}

AccountResult<bool> change_health(const fs::path& store_path, const std::function<bool(HealthStore&)>& change,
                                  std::chrono::milliseconds wait, const Context& context) {
  auto lock = TRY(HealthLock::acquire(store_path, wait));
  HealthStore store = HealthStore::load(store_path);
  if (!change(store)) return false;
  // The store only caches routing observations: a corrupt one is simply replaced. What is not a
  // store file (a FIFO, a link, a device, a huge file) is moved aside by its name, never opened,
  // and kept beside the new store.
  if (store.refused_file) {
    auto moved = set_aside_unusable(store_path, context.clock().now());
    if (!moved) return std::unexpected(AccountError::from_io(moved.error()));
    log_line("claude_account_health: what stood at {} is kept as {}", store_path.string(), moved->string());
  }
  TRY_VOID(store.save(store_path));
  return true;
}

}  // namespace velmoria::accounts
