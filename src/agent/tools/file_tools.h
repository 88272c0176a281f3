// The default file tools: read_file, write_file, edit_file, list_dir.
#pragma once

#include "agent/tools/tool.h"

namespace velmoria::agent {

// A file over the cap comes back shortened, with a closing note giving its full size.
class ReadFile final : public Tool {
 public:
  ToolSpec spec() const override;
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const override;
};

// Replaces the whole content; nothing of the old text is merged in.
class WriteFile final : public Tool {
 public:
  ToolSpec spec() const override;
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const override;
};

// Refuses files over the cap, and a `find` text that does not match exactly once.
class EditFile final : public Tool {
 public:
  ToolSpec spec() const override;
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const override;
};

// Lists one level only, sorted; an empty directory gives an empty string.
class ListDir final : public Tool {
 public:
  ToolSpec spec() const override;
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const override;
};

}  // namespace velmoria::agent
