// The command registry: the table every invocation is matched against, and the schema exported
// from the same declarations (command descriptions and the named types they refer to).
#pragma once

#include <memory>
#include <vector>

#include "ipc/command_table.h"
#include "schema/type_description.h"

namespace velmoria {

struct CommandRegistry {
  CommandTable table;
  schema::TypeRegistry types;
  std::vector<schema::CommandDescription> descriptions;
};

// Describes every command in the table's order, registering the named types they reach.
std::vector<schema::CommandDescription> export_schema(const CommandTable& table, schema::TypeRegistry& types);

// Declares every command, puts them in registry order (commands/registry_order.h) and exports the
// schema once.
std::unique_ptr<CommandRegistry> studio_builder();

}  // namespace velmoria
