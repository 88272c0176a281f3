// The runtime's provider-key accounts as the stand-in plays them, and the helper tests use to seed
// a workspace's accounts.
#pragma once

#include <optional>
#include <string>

#include "store.h"

namespace velmoria::standin {

// Adds (or replaces) a key account of the workspace for a provider ("claude", "openai", "gemini");
// accounts are listed in the order they were first added.
void add_byok_account(Store& store, const std::string& tenant_id, const std::string& provider,
                      const std::string& account_id, const std::string& api_key, bool is_default = false);
// The provider's `default_account_id` (none: null).
void set_byok_default(Store& store, const std::string& tenant_id, const std::string& provider,
                      const std::optional<std::string>& account_id);

}  // namespace velmoria::standin
