/*
 * Turns a name typed by a member into its stored form, or into a tenant error with a sentence for
 * that member. The rule itself lives in text::normalise_given_name; the code here only words its
 * faults.
 */
#include "commands/tenants/workspace_name.h"

#include <fmt/format.h>

#include "core/text/given_name.h"

namespace velmoria::commands {

Expected<std::string, IpcError> given_workspace_name(std::string_view given, std::string_view what,
                                                     std::size_t max_characters) {
  auto name = text::normalise_given_name(given, max_characters);
  if (name) return std::move(*name);
  switch (name.error()) {
    case text::GivenNameFault::TooLong:
      return std::unexpected(
          IpcError::sentence(IpcError::Kind::Tenant, fmt::format("The {} is too long: use at most {} characters.", what, max_characters)));
    case text::GivenNameFault::Control:
      return std::unexpected(IpcError::sentence(IpcError::Kind::Tenant,
          fmt::format("The {} must not contain line breaks or control characters: type it on one line.", what)));
    // Leaves the switch for the shared return below, so the function still ends in an error if a
    // fault matches no case.
    case text::GivenNameFault::Invisible:
      break;
  }
  return std::unexpected(IpcError::sentence(IpcError::Kind::Tenant,
      fmt::format("The {} must not contain invisible or text-direction characters: type it again without them.", what)));
}

}  // namespace velmoria::commands
