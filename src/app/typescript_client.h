// Renders the exported schema as the interface's TypeScript client: one async method per command
// (lower camel case), the result envelope for fallible commands, and every named type.
#pragma once

#include <string>
#include <vector>

#include "schema/type_description.h"

namespace velmoria {

std::string render_typescript_client(const std::vector<schema::CommandDescription>& commands,
                                     const schema::TypeRegistry& types);

}  // namespace velmoria
