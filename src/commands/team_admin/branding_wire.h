// The branding images' rule and the one branding request with its reply checks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/team_admin/branding_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::team_admin {

inline constexpr std::size_t kLogoLimit = 262144;
inline constexpr std::size_t kMarkLimit = 98304;
inline constexpr std::size_t kBrandingReplyCap = 721920;

// True when a given image is not a PNG data URL of at most `limit` bytes, prefix included.
bool invalid_image(const std::optional<std::string>& image, std::size_t limit);

struct BrandingUpdate {
  std::optional<std::string> logo;
  std::optional<std::string> dark_logo;
  std::optional<std::string> mark;
  bool update_mark = false;
};

// A reply body read as the branding of `tenant`, its images checked again.
Expected<WorkspaceBranding, IpcError> read_branding_reply(std::string_view text, std::string_view tenant);

// GET (no update) or PUT {base}/tenants/{tenant}/branding; the branding that passed its checks.
Expected<WorkspaceBranding, IpcError> branding_call(std::string_view base, std::string_view bearer,
                                                    std::string_view tenant, const std::optional<BrandingUpdate>& update);

}  // namespace velmoria::commands::team_admin
