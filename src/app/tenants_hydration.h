// Once per launch, counts the tenants-index rows that do not know yet whether their scope needs the
// member's personal credential (grounding shows such a scope as of unknown kind) and logs it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace velmoria {

// Each row's requires_personal_credential: true, false or unset. A missing index reads as empty.
using TenantsIndexFlags = std::function<Expected<std::vector<std::optional<bool>>, std::string>()>;

void measure_tenants_index_hydration(const TenantsIndexFlags& read_rows);

}  // namespace velmoria
