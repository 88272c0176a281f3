// Checks that secrets a test planted or learned (tokens a program wrote into a slot, a pasted sign-in
// code) never show up where the application writes for people or peers: its log, its audit rows,
// its replies. Each finding names where the secret was seen and which one, never the secret itself,
// so a failing test does not leak it either. Also reads a file's permission bits for mode checks.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::testing {

class SecretScan {
 public:
  // `name` is how findings refer to the secret ("access token"); an empty secret is ignored, since
  // it would be found everywhere.
  void add(std::string name, std::string secret) {
    if (!secret.empty()) secrets_.push_back({std::move(name), std::move(secret)});
  }
  std::size_t secret_count() const { return secrets_.size(); }

  void scan(std::string_view where, std::string_view text) {
    places_.emplace_back(where);
    for (const auto& s : secrets_)
      if (text.find(s.value) != std::string_view::npos) findings_.push_back(std::string(where) + ": holds the " + s.name);
  }

  // A missing file is a finding of its own: a scan of nothing proves nothing.
  void scan_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      findings_.push_back(path.string() + ": could not be read");
      return;
    }
    scan(path.string(), std::string(std::istreambuf_iterator<char>(in), {}));
  }

  // Every regular file under `folder` whose name passes `wanted`.
  template <class Wanted>
  void scan_tree(const std::filesystem::path& folder, Wanted wanted) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec) && wanted(it->path())) scan_file(it->path());
  }

  const std::vector<std::string>& findings() const { return findings_; }
  // Where was looked, in order.
  const std::vector<std::string>& places() const { return places_; }
  bool looked_at(std::string_view name_part) const {
    for (const auto& p : places_)
      if (p.find(name_part) != std::string::npos) return true;
    return false;
  }

 private:
  struct Secret {
    std::string name, value;
  };
  std::vector<Secret> secrets_;
  std::vector<std::string> findings_;
  std::vector<std::string> places_;
};

// The permission bits of `path` (not following a final link), or none when it cannot be read.
inline std::optional<unsigned> file_mode(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

}  // namespace velmoria::testing
