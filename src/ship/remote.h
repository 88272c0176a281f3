// Push destinations as the member sees them and as the ship flow judges them: user information
// masked, the GitHub repository they name, its compare page, and the destinations git would reach
// by running a program or another repository's hooks on this computer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoria::ship {

inline constexpr std::string_view kGithubHost = "github.com";

// The address with the user information of its authority shown as "***"; an address without
// "://" (scp style) or without user information is answered unchanged.
std::string redact_remote(std::string_view address);

// "owner/repo" of a GitHub address (git@H:, ssh://git@H/, https://H/, http://H/), a view into the
// given text; none for any other address.
std::optional<std::string_view> github_repo_slug(std::string_view address);

// https://H/<slug>/compare/<branch>?expand=1, or none when the destination is not on GitHub.
std::optional<std::string> compare_url(std::string_view destination, std::string_view branch);

// Why git must not be pointed at this destination, or none: a "<name>::" transport (git runs a
// program to reach it) or a folder on this computer, by git's own rule for telling a local path
// from a host (git would run the receiving repository's hooks as the member, outside the sandbox).
std::optional<std::string> refused_destination(std::string_view destination);

}  // namespace velmoria::ship
