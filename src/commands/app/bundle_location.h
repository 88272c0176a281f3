// Whether the running install folder can ever be updated where it lies: a real writability probe
// of the folder and of the folder that holds it, and, only when one failed, a guess at why. It
// fails open: every uncertainty answers that the folder can be updated in place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ipc/command_table.h"

namespace velmoria::commands {

enum class BundleLocationKind { mounted_volume, app_translocation, app_management_restricted, other };

struct BundleLocationStatus {
  bool updatable_in_place = true;
  std::optional<BundleLocationKind> kind;
  VELMORIA_RECORD(BundleLocationStatus, " Whether this running install folder can be updated in place.")
  static constexpr auto fields() {
    return std::tuple{field("updatable_in_place", &BundleLocationStatus::updatable_in_place,
                            " False only when a real writability probe failed; true on every uncertainty."),
                      field("kind", &BundleLocationStatus::kind, " Set only together with false: the likely cause.")};
  }
  bool operator==(const BundleLocationStatus&) const = default;
};

// Creates and removes a uniquely named file in `folder`; false when it cannot be created.
bool probe_writable(const std::filesystem::path& folder);
// The answer for an install folder (the probes run on both folders).
BundleLocationStatus location_status_of(const std::filesystem::path& bundle);
BundleLocationStatus bundle_location_for(const std::optional<std::filesystem::path>& executable);

Async<Expected<BundleLocationStatus, std::string>> bundle_location_status();

void declare_bundle_location_commands(CommandTable& table);

}  // namespace velmoria::commands

namespace velmoria {
template <>
struct EnumTraits<commands::BundleLocationKind> {
  static constexpr std::string_view name = "BundleLocationKind";
  static constexpr std::string_view docs = " Why the install folder cannot be updated in place.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using K = commands::BundleLocationKind;
  static constexpr std::array variants = {
      EnumVariant<K>{K::mounted_volume, "mounted_volume", " The application runs from a mounted removable volume."},
      EnumVariant<K>{K::app_translocation, "app_translocation",
                     " The application runs from a read-only relocated copy (a mounted application image)."},
      EnumVariant<K>{K::app_management_restricted, "app_management_restricted",
                     " The folder that holds it accepts changes but the install folder itself does not."},
      EnumVariant<K>{K::other, "other", " Not writable, for a reason the path does not show."},
  };
};
}  // namespace velmoria
