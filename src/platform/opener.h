// Hands an address to the desktop's default handler (the member's browser for web links).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria {

class Opener {
 public:
  static constexpr std::string_view state_name = "Opener";
  virtual ~Opener() = default;
  // Opens the address with no particular application; the error is the desktop's own text.
  virtual Expected<void, std::string> open_url(const std::string& url) = 0;
  // Shows a folder in the file manager.
  virtual Expected<void, std::string> reveal_folder(const std::string& path) = 0;
};

// The desktop's default handler through GIO (xdg-open's rules, portal-aware).
class DesktopOpener final : public Opener {
 public:
  Expected<void, std::string> open_url(const std::string& url) override;
  Expected<void, std::string> reveal_folder(const std::string& path) override;
};

// Records what was opened; fails every call when told to.
class RecordingOpener final : public Opener {
 public:
  Expected<void, std::string> open_url(const std::string& url) override;
  Expected<void, std::string> reveal_folder(const std::string& path) override;
  void fail_with(std::string message);
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::string failure_;
};

}  // namespace velmoria
