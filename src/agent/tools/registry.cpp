/*
 * Builds the default tool registry: file reading, writing and editing, folder listing, glob, grep
 * and bash. The recall tool is not among them; it can only be constructed with a backend.
 */
#include "agent/tools/bash_tool.h"
#include "agent/tools/file_tools.h"
#include "agent/tools/search.h"
#include "agent/tools/tool.h"

namespace velmoria::agent {

ToolRegistry ToolRegistry::default_set() {
  ToolRegistry registry;
  registry.push(std::make_shared<ReadFile>());
  registry.push(std::make_shared<WriteFile>());
  registry.push(std::make_shared<EditFile>());
  registry.push(std::make_shared<ListDir>());
  registry.push(std::make_shared<Glob>());
  registry.push(std::make_shared<Grep>());
  registry.push(std::make_shared<Bash>(BashRunner::from_process()));
  return registry;
}

}  // namespace velmoria::agent
