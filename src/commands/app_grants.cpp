/*
 * Gathers the folder facts, then loads the grant store from the application data path in them,
 * using the same jail answer. If the facts are refused, the store is never loaded.
 */
#include "commands/app_grants.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "shell/sandbox/profile.h"

namespace velmoria::commands {

std::uint64_t now_ms_of(const Context& context) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(context.now().time_since_epoch()).count();
  // Without this clamp, a count of -1 would turn into 18446744073709551615 when cast to unsigned.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Expected<AppGrants, IpcError> load_app_grants(const Context& context) {
  const bool jail = shell::jail_available();
  auto facts = grants::RootFacts::for_app(context, jail);
  if (!facts) return std::unexpected(IpcError::folder_not_allowed(facts.error()));
  auto store = grants::FileGrantStore::load(
      facts->app_data, jail, now_ms_of(context),
      [&context](std::string_view operation, std::string_view id, const grants::AgentPolicy& ceiling) {
        return grants::log_folder_grant_change(context, operation, id, ceiling);
      });
  return AppGrants{std::move(*facts), std::move(store)};
}

}  // namespace velmoria::commands
