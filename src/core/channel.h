// Release and development builds live side by side: the development channel keeps its keyring
// services, folders and link scheme apart with a ".dev" suffix. The channel is decided at run time
// from the application identifier the setup hook records; until then every build is development.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoria::channel {

// The identifier the release build ships under.
inline constexpr std::string_view kReleaseBundleIdentifier = "com.velmoria.studio";
inline constexpr std::string_view kDevSuffix = ".dev";

// Records the application identifier once; a later call leaves the first value.
void record_bundle_identity(std::string_view identifier);
// The recorded identifier, if any. Never blocks.
std::optional<std::string_view> bundle_identity();

// True unless the recorded identifier is exactly the release identifier.
bool non_release();
// ".dev" on the development channel, "" on the release channel.
std::string_view suffix();
// `base` followed by `suffix`, or a copy of `base` when the suffix is empty.
std::string tagged(std::string_view base, std::string_view suffix);
// "velmoria-studio" on the release channel, "velmoria-studio-dev" otherwise.
std::string_view deep_link_scheme();

// Tests only: forget the recorded identity.
void reset_for_tests();

}  // namespace velmoria::channel
