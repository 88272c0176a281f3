// A workspace's branding as the runtime holds it, with its verdict on whether the caller may change it.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "core/record.h"

namespace velmoria::commands::team_admin {

// read_branding_reply fills this record from a reply and returns it only when tenant_id equals the
// requested workspace and each image that is present has passed its prefix and size check. The
// reply may leave the images out, but tenant_id and can_manage are required. can_manage starts as
// false, so a record built without the runtime's verdict grants nothing.
struct WorkspaceBranding {
  std::string tenant_id;
  std::optional<std::string> logo_data_url;
  std::optional<std::string> dark_logo_data_url;
  std::optional<std::string> mark_data_url;
  bool can_manage = false;

  VELMORIA_RECORD(WorkspaceBranding, "")
  static constexpr auto fields() {
    using B = WorkspaceBranding;
    return std::tuple{field("tenant_id", &B::tenant_id, " The workspace, as the runtime names it (always the requested one)."), field("logo_data_url", &B::logo_data_url, " The logo for the light theme, a PNG data URL."),
                      field("dark_logo_data_url", &B::dark_logo_data_url, " The logo for the dark theme, a PNG data URL."),
                      field("mark_data_url", &B::mark_data_url,
                            " The square icon for small places such as the workspace menu, one image for both themes."),
                      field("can_manage", &B::can_manage, " The runtime's verdict whether the caller may change the branding.")};
  }
  // Compares images by their full text.
  bool operator==(const WorkspaceBranding&) const = default;
};

}  // namespace velmoria::commands::team_admin
