/*
 * Counts the unset flags among the rows its caller's reader returns; the result goes to the log
 * alone, so a failed read is logged and otherwise passed over.
 */
#include "app/tenants_hydration.h"

#include <algorithm>

#include "core/log.h"

namespace velmoria {

void measure_tenants_index_hydration(const TenantsIndexFlags& read_rows) {
  auto rows = read_rows();
  if (!rows) {
    log_line("[tenants-index] hydration measurement skipped: {}", rows.error());
    return;
  }
  auto unset = std::count_if(rows->begin(), rows->end(), [](const auto& flag) { return !flag.has_value(); });
  // Nothing is logged when no flag is unset, an empty index included.
  if (unset != 0)
    log_line("[tenants-index] {} of {} tenant rows hydrate requires_personal_credential=None (grounding renders an "
             "Unknown scope until a routine response carries the signal; VMA-3605)",
             unset, rows->size());
}

}  // namespace velmoria
