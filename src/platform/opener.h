// Hands an address or a file to the desktop's default handler (the member's browser for web links),
// and shows files in the file manager.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/glib_stack_source.h"

namespace velmoria {

class Opener {
 public:
  static constexpr std::string_view state_name = "Opener";
  virtual ~Opener() = default;
  // Opens the address with no particular application; the error is the desktop's own text.
  virtual Expected<void, std::string> open_url(const std::string& url) = 0;
  // Shows a folder in the file manager.
  virtual Expected<void, std::string> reveal_folder(const std::string& path) = 0;
  // Opens a local file in the application the desktop has for its type. The path goes as it is,
  // bytes that are not UTF-8 included.
  virtual Expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
  // Shows the folder holding the item with the item selected; a desktop with no file manager that
  // can select an item shows the folder.
  virtual Expected<void, std::string> reveal_item(const std::filesystem::path& path) = 0;
};

struct DesktopOpenerOptions {
  // The message bus to ask the file manager on; empty: the session bus.
  std::string bus_address;
  // How long connecting and asking the file manager may take before the folder is opened instead.
  std::chrono::milliseconds reveal_timeout{std::chrono::seconds{4}};
};

// The desktop's default handler through GIO (xdg-open's rules, portal-aware) and the file manager's
// item selection over D-Bus. GIO is loaded on the first call (platform/glib_stack.h); without it
// every call answers "no handler for this address".
class DesktopOpener final : public Opener {
 public:
  DesktopOpener() = default;
  explicit DesktopOpener(DesktopOpenerOptions options) : options_(std::move(options)) {}
  // Over the table `libraries` answers rather than the process's own.
  DesktopOpener(DesktopOpenerOptions options, platform::GLibStackSource libraries)
      : options_(std::move(options)), libraries_(libraries) {}
  Expected<void, std::string> open_url(const std::string& url) override;
  Expected<void, std::string> reveal_folder(const std::string& path) override;
  Expected<void, std::string> open_path(const std::filesystem::path& path) override;
  // Blocks its caller up to the reveal timeout (and then for opening the folder): call it off the
  // window's main thread.
  Expected<void, std::string> reveal_item(const std::filesystem::path& path) override;

 private:
  Expected<const platform::GLibStack*, std::string> libraries() const;

  DesktopOpenerOptions options_;
  platform::GLibStackSource libraries_ = &platform::glib_stack;
};

// Records what was opened; fails every call when told to.
class RecordingOpener final : public Opener {
 public:
  Expected<void, std::string> open_url(const std::string& url) override;
  Expected<void, std::string> reveal_folder(const std::string& path) override;
  Expected<void, std::string> open_path(const std::filesystem::path& path) override;
  Expected<void, std::string> reveal_item(const std::filesystem::path& path) override;
  void fail_with(std::string message);
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::string failure_;
};

}  // namespace velmoria
