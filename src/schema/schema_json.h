// The exported schema as JSON: what `velmoria-headless --schema` prints and the client generator reads.
#pragma once

#include <vector>

#include "schema/json_type.h"
#include "schema/type_description.h"

namespace velmoria::schema {

Json to_json(const TypeDescription& type);
Json to_json(const std::vector<CommandDescription>& commands, const TypeRegistry& registry);

}  // namespace velmoria::schema
