// The publish desk's control step: the runtime's publisher run once over the approved rows.
#pragma once

#include "core/json.h"
#include "store.h"

namespace velmoria::standin {

// Publishes every queued (approved) row, or fails it when its caption holds "#fail"; the counts.
Json publish_tick(Store& store);

}  // namespace velmoria::standin
