/*
 * Builds the command registry in two stages: the table is declared and sorted first, then its
 * entries are described into the `types` and `descriptions` of the same registry object.
 */
#include "app/studio_builder.h"

#include "commands/registration.h"
#include "commands/registry_order.h"

namespace velmoria {

std::vector<schema::CommandDescription> export_schema(const CommandTable& table, schema::TypeRegistry& types) {
  std::vector<schema::CommandDescription> out;
  out.reserve(table.entries().size());
  for (const auto& entry : table.entries()) out.push_back(entry->describe(types));
  return out;
}

std::unique_ptr<CommandRegistry> studio_commands() {
  auto registry = std::make_unique<CommandRegistry>();
  commands::declare_all(registry->table);
  // Sorting comes before the export, because export_schema takes the table's order over into the
  // descriptions.
  registry->table.order_by(commands::registry_order());
  return registry;
}

std::unique_ptr<CommandRegistry> studio_builder() {
  auto registry = studio_commands();
  registry->descriptions = export_schema(registry->table, registry->types);
  return registry;
}

}  // namespace velmoria
