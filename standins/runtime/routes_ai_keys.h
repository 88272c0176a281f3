// What tests (in process or over the control route) shape in the key service's records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace velmoria::standin {

struct MemberKeySeed {
  std::string user_id;
  std::string provider;
  std::string id;
  std::string label;
  std::string api_key;
  std::vector<std::string> granted_workspaces;
  std::string origin_workspace_id;
};

// Adds (or replaces) one of a member's own key accounts at revision 1.
void seed_member_key_account(Store& store, const MemberKeySeed& seed);

// Adds (or replaces) a workspace key account for a provider ("claude", "openai", "gemini"), labelled
// with its id; listed in the order first added. `is_default` makes it the provider's default.
void add_byok_account(Store& store, const std::string& tenant_id, const std::string& provider,
                      const std::string& account_id, const std::string& api_key, bool is_default = false);
// Makes the account the provider's default (none: no default).
void set_byok_default(Store& store, const std::string& tenant_id, const std::string& provider,
                      const std::optional<std::string>& account_id);

// The masked form the key service shows of a key.
std::string mask_key(std::string_view key);

}  // namespace velmoria::standin
