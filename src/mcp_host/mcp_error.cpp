/*
 * Gives an error the sentence for its kind, with the stored text inserted except for a time-out;
 * the bare text is answered only for a value outside the enum.
 */
#include "mcp_host/mcp_error.h"

#include <fmt/format.h>

namespace velmoria::mcp_host {

std::string McpError::display() const {
  switch (kind_) {
    case Kind::Transport:
      return fmt::format("mcp transport: {}", text_);
    case Kind::Timeout:
      return "mcp timed out waiting for a response";
    case Kind::Protocol:
      return fmt::format("mcp protocol error: {}", text_);
    case Kind::Decode:
      return fmt::format("mcp decode: {}", text_);
  }
  return text_;
}

}  // namespace velmoria::mcp_host
