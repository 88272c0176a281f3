/*
 * Tells whether the running install folder can be changed where it lies. The command finds the
 * running executable, derives its install folder and probes that folder and its parent by creating
 * a file in each; the path is examined for a cause only if a probe failed.
 */
#include "commands/app/bundle_location.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "reliability/rollback_state.h"

namespace velmoria::commands {
namespace fs = std::filesystem;

bool probe_writable(const fs::path& folder) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6];
  if (RAND_bytes(random, sizeof random) != 1) return false;
  std::string name = ".velmoria-writability-probe-";
  // The array size counts the closing zero byte, hence the minus one: 62 characters. A byte of 200
  // gives 200 % 62 = 14, the letter o.
  for (unsigned char r : random) name.push_back(kAlphabet[r % (sizeof kAlphabet - 1)]);
  const fs::path probe = folder / name;
  // O_EXCL refuses a name that already exists, so the unlink below removes only a file made here.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

BundleLocationStatus location_status_of(const fs::path& bundle) {
  bool container = probe_writable(bundle.parent_path());
  bool itself = probe_writable(bundle);
  if (container && itself) return {};
  std::string lower = bundle.string();
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The first match wins, so /media/usb/.mount_x/app counts as app_translocation. In the last case
  // a writable container means that the install folder's own probe failed, since two successes
  // have already returned.
  BundleLocationKind kind = BundleLocationKind::other;
  // A mounted application image is the read-only relocated copy; removable volumes mount under
  // /media, /run/media or /mnt.
  if (lower.find("/.mount_") != std::string::npos) kind = BundleLocationKind::app_translocation;
  else if (lower.starts_with("/media/") || lower.starts_with("/run/media/") || lower.starts_with("/mnt/"))
    kind = BundleLocationKind::mounted_volume;
  else if (container) kind = BundleLocationKind::app_management_restricted;
  return BundleLocationStatus{false, kind};
}

BundleLocationStatus bundle_location_for(const std::optional<fs::path>& executable) {
  // An unknown executable, like one outside an installed bundle, gives the default status:
  // updatable, with no kind.
  if (!executable) return {};
  auto layout = reliability::installed_bundle_of(*executable);
  if (!layout) return {};
  return location_status_of(layout->bundle);
}

Async<Expected<BundleLocationStatus, std::string>> bundle_location_status() {
  using R = Expected<BundleLocationStatus, std::string>;
  return run_blocking_or([]() -> R { return bundle_location_for(reliability::running_executable()); },
                         []() -> R { return BundleLocationStatus{}; });
}

void declare_bundle_location_commands(CommandTable& table) {
  table.add("bundle_location_status", &bundle_location_status)
      .owner(29)
      .doc(" Whether the running install folder can be updated in place, from a real writability probe; fails\n"
           " open on every uncertainty.");
}

}  // namespace velmoria::commands
