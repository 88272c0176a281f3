/*
 * Describes a folder as one canonical JSON text, signs that text, and later checks the folder
 * against it. Writing and verifying both go through build_manifest, and verification rebuilds the
 * text and compares it byte for byte. Any change to the sorting, the field names or the JSON
 * layout therefore makes manifests that are already signed fail. The signature is checked before
 * the contents, so an unsigned listing is not used to judge the folder.
 */
#include "reliability/bundle_manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/text/sha256.h"

namespace velmoria::reliability {
namespace fs = std::filesystem;
namespace {

// Reads in 64 KiB blocks so that large files are not held in memory whole. The last read usually
// ends short and fails the stream, so gcount() decides how much to hash, and bad() afterwards
// tells a real read error from the ordinary end of file.
Expected<std::string, std::string> hash_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  text::Sha256 hasher;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return hasher.finish_hex();
}

}  // namespace

Expected<std::string, std::string> build_manifest(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected(folder.string() + " is not a folder");
  std::vector<std::pair<std::string, Json>> entries;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) return std::unexpected("cannot list " + folder.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected("cannot list " + folder.string() + ": " + ec.message());
    const fs::path& path = it->path();
    std::string relative = fs::relative(path, folder, ec).generic_string();
    // Only the two files at the top of the folder are left out, as they cannot list themselves. A
    // file of the same name in a subfolder has a longer relative path and is listed.
    if (relative == kManifestName || relative == kManifestSignatureName) continue;
    struct stat st {};
    // Uses lstat so that a link is examined as a link and not as what it points to.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected("cannot examine " + relative);
    Json entry = Json::object();
    entry["path"] = relative;
    if (S_ISDIR(st.st_mode)) {
      entry["type"] = "dir";
      // Keeps the permission bits with setuid, setgid and sticky, and drops the file type. JSON
      // has no octal, so mode 0755 appears as 493.
      entry["mode"] = st.st_mode & 07777;
    } else if (S_ISREG(st.st_mode)) {
      entry["type"] = "file";
      entry["mode"] = st.st_mode & 07777;
      entry["size"] = static_cast<std::uint64_t>(st.st_size);
      entry["sha256"] = TRY(hash_file(path));
    } else if (S_ISLNK(st.st_mode)) {
      entry["type"] = "link";
      entry["target"] = fs::read_symlink(path, ec).string();
    } else {
      return std::unexpected(relative + " is neither a file, a folder nor a link");
    }
    entries.emplace_back(relative, std::move(entry));
  }
  // Directory iteration has no defined order; without the sort, the same folder could give two
  // different texts and fail verification.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json manifest = Json::object();
  manifest["format"] = 1;
  manifest["entries"] = Json::array();
  for (auto& [path, entry] : entries) manifest["entries"].push_back(std::move(entry));
  return manifest.dump() + "\n";
}

// Stores the manifest first and then signs exactly the text that was stored. Without a key, a
// signature left from an earlier run would belong to another text, so it is removed.
Expected<void, std::string> write_manifest(const fs::path& folder, const SecretKey* key, std::string_view trusted_comment) {
  auto manifest = TRY(build_manifest(folder));
  if (auto written = write_file_atomic(folder / kManifestName, manifest, 0644); !written)
    return std::unexpected(written.error().display());
  std::error_code ec;
  if (!key) {
    fs::remove(folder / kManifestSignatureName, ec);
    return {};
  }
  if (auto written = write_file_atomic(folder / kManifestSignatureName, sign_message(*key, manifest, trusted_comment), 0644);
      !written)
    return std::unexpected(written.error().display());
  return {};
}

Expected<void, VerifyFailure> verify_bundle(const fs::path& folder, const PublicKey& key) {
  auto manifest = read_file(folder / kManifestName);
  auto signature = read_file(folder / kManifestSignatureName);
  if (!manifest || !signature) return std::unexpected(VerifyFailure{"signature", "the folder has no signed manifest"});
  if (auto verified = verify_message(key, *manifest, *signature); !verified)
    return std::unexpected(VerifyFailure{"signature", verified.error()});
  auto actual = build_manifest(folder);
  if (!actual) return std::unexpected(VerifyFailure{"contents", actual.error()});
  if (*actual == *manifest) return {};
  // Name the first entry that differs, so the log says what changed.
  auto listed = parse_json(*manifest), found = parse_json(*actual);
  if (listed && found && listed->contains("entries") && found->contains("entries")) {
    const auto& a = (*listed)["entries"];
    const auto& b = (*found)["entries"];
    // Entries are compared by position. The folder's entry is the one named where it has one; the
    // listed entry is used only when the folder's list is the shorter and has run out.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
      const auto& entry = i < b.size() ? b[i] : a[i];
      return std::unexpected(VerifyFailure{"contents", entry.value("path", std::string("?")) + " does not match the manifest"});
    }
  }
  return std::unexpected(VerifyFailure{"contents", "the folder does not match its manifest"});
}

}  // namespace velmoria::reliability
