// The exported schema as JSON: what `velmoria-headless --schema` prints and the client generator reads.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "schema/type_description.h"

namespace velmoria::schema {

nlohmann::ordered_json to_json(const TypeDescription& type);
nlohmann::ordered_json to_json(const std::vector<CommandDescription>& commands, const TypeRegistry& registry);

}  // namespace velmoria::schema
