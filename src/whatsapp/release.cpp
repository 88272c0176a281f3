/*
 * Finds or downloads the two release files and hands out their paths once their digests match. The
 * settings choose addresses and digests, install() takes its lock and calls ensure() for each
 * file, and ensure() runs fetch() only when the file on disk does not match. During a transfer
 * libcurl calls on_body, which passes each piece to Download; that one object counts, hashes and
 * writes it, and keeps the reason for a stop. The flush, digest check, mode change and close all
 * come before the rename.
 */
#include "whatsapp/release.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/app_paths.h"
#include "core/log.h"
#include "core/pools.h"
#include "core/text/sha256.h"
#include "core/unique_fd.h"
#include "runtime/client.h"
#include "whatsapp/paths.h"
#include "runtime/curl_library.h"

namespace velmoria::whatsapp {

namespace {

// Upper-case digits are refused because digests are later compared as plain text.
bool is_pinned_digest(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string setting(const Context& context, std::string_view variable, std::string_view fallback) {
  auto value = context.var(variable);
  // A variable set to nothing counts as not set, so it cannot blank out a default.
  if (value && !value->empty()) return *value;
  return std::string(fallback);
}

std::string_view default_bridge_digest() {
#if defined(__x86_64__)
  return VELMORIA_WHATSAPP_BRIDGE_SHA256_AMD64;
#elif defined(__aarch64__)
  return VELMORIA_WHATSAPP_BRIDGE_SHA256_ARM64;
#else
  // The empty digest fails is_pinned_digest, so the settings then hold no bridge unless a variable
  // supplies a digest and the asset has a name.
  return {};
#endif
}

IpcError io_error(std::string context, int code = errno) { return IpcError::io(IoError::from_errno(std::move(context), code)); }

// The digest of the whole file, or none when it cannot be opened or read to the end.
std::optional<std::string> file_digest(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  text::Sha256 hasher;
  // Read in pieces of 64 KiB, so a large file is never held in memory whole.
  std::string buffer(kAssetChunkBytes, '\0');
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before any data came; it is tried again.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return hasher.finish_hex();
}

// One download streaming into the partial file.
struct Download {
  std::filesystem::path partial;
  UniqueFd file;
  text::Sha256 hasher;
  std::uint64_t total = 0;
  // Kept apart from `failure` because libcurl reports both only as a write error; fetch() reads
  // these two to tell them apart.
  bool oversize = false;
  std::optional<IpcError> failure;  // opening or writing the partial file

  bool open_partial() {
    // Truncating drops what a torn download left behind, so the file and the new hasher both start
    // at the first byte.
    file = UniqueFd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) failure = io_error("create " + partial.string());
    return bool(file);
  }

  bool take(const char* data, std::size_t size) {
    // Opened at the first piece of the body, so a request that fails earlier leaves an existing
    // partial file as it was.
    if (!file && !open_partial()) return false;
    total += size;
    // Counted before writing: a total of exactly 67108864 bytes passes, and the piece that brings
    // it to 67108865 is refused whole.
    if (total > kMaxAssetBytes) {
      oversize = true;
      return false;
    }
    hasher.update(std::string_view(data, size));
    // write() may accept less than it was given: if 40000 of 65536 bytes go out, the next round
    // writes the other 25536.
    while (size > 0) {
      ssize_t n = ::write(file.get(), data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = io_error("write " + partial.string());
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  std::size_t bytes = size * count;
  // A count other than the one delivered makes libcurl abort the transfer; the cause is left in
  // the Download.
  return download->take(data, bytes) ? bytes : 0;
}

// A download in flight ends when the process stops its network waits.
int cut_when_stopped(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return network_waits_stopped() ? 1 : 0; }

// The client's own text goes to the log only; the caller gets the fixed code.
Expected<void, IpcError> download_failed(std::string_view client_text) {
  log_line("[whatsapp] download failed: {}", client_text);
  return std::unexpected(IpcError::runtime(std::string(kDownloadFailed)));
}

// Streams the asset into `download.partial`; the partial file exists afterwards only when the
// body began to arrive.
Expected<void, IpcError> fetch(const std::string& url, Download& download) {
  const auto& library = runtime::curl_library();
  if (!library) return download_failed(library.error());
  const runtime::CurlLibrary& lib = *library;
  CURL* curl = lib.easy_init();
  if (!curl) return download_failed("the HTTP client could not start");
  char error_text[CURL_ERROR_SIZE] = {0};
  // Plain HTTP only to this machine (the stand-in), never followed elsewhere.
  const char* protocols = runtime::is_loopback_http(url) ? "http" : "https";
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // This limit covers the whole transfer, connecting included; the next one covers connecting
  // alone.
  lib.easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kDownloadTimeLimit.count()));
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // An HTTP status of 400 or above becomes an error, so an error page is not stored as the asset.
  lib.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kAssetChunkBytes));
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &download);
  // Progress reports are off by default, and without them cut_when_stopped would never be called.
  lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &cut_when_stopped);
  CURLcode rc;
  {
    NetworkWait waiting;  // in the network lane, as every runtime call (core/pools.h)
    // Asked once before starting, so that no connection is opened after the stop; from then on the
    // progress callback asks.
    rc = network_waits_stopped() ? CURLE_ABORTED_BY_CALLBACK : lib.easy_perform(curl);
  }
  lib.easy_cleanup(curl);
  // This and `failure` are looked at before `rc`, which would show either one as a mere write
  // error.
  if (download.oversize) {
    download.file.reset();
    std::error_code ignored;
    std::filesystem::remove(download.partial, ignored);
    return std::unexpected(IpcError::runtime(std::string(kDownloadFailed)));
  }
  if (download.failure) return std::unexpected(*download.failure);
  if (rc != CURLE_OK) {
    // libcurl may leave the buffer empty, in which case the general text for the code is used.
    std::string what = error_text[0] ? error_text : lib.easy_strerror(rc);
    // Once the body has begun, a torn transfer is a failed read of it: the partial file stays
    // for the next try to truncate.
    if (download.file) return std::unexpected(io_error("read the download of " + url + ": " + what, EIO));
    return download_failed(what);
  }
  // A successful reply with an empty body never reaches take(), so the file is opened here;
  // ensure() needs its descriptor.
  if (!download.file && !download.open_partial()) return std::unexpected(*download.failure);
  return {};
}

}  // namespace

std::string_view bridge_asset_name() {
#if defined(__x86_64__)
  return "whatsapp-bridge-linux-amd64";
#elif defined(__aarch64__)
  return "whatsapp-bridge-linux-arm64";
#else
  return {};
#endif
}

std::string_view tools_wheel_name() { return "whatsapp_mcp-0.6.0-py3-none-any.whl"; }
std::string_view tools_entry_point() { return "whatsapp-mcp"; }

ReleaseSettings ReleaseSettings::from(const Context& context) {
  ReleaseSettings settings;
  settings.base = setting(context, kReleaseBaseVariable, VELMORIA_WHATSAPP_RELEASE_BASE);
  std::string bridge_digest = setting(context, kBridgeDigestVariable, default_bridge_digest());
  // A malformed digest leaves the bridge unset. The tools digest is stored unchecked and is judged
  // by available().
  if (!bridge_asset_name().empty() && is_pinned_digest(bridge_digest))
    settings.bridge = ReleaseAsset{std::string(bridge_asset_name()), bridge_digest};
  settings.tools = ReleaseAsset{std::string(tools_wheel_name()),
                                setting(context, kToolsDigestVariable, VELMORIA_WHATSAPP_TOOLS_SHA256)};
  return settings;
}

std::string ReleaseSettings::folder_address() const {
  // Trailing slashes are dropped, so a base ending in "/" or "//" still gives a single slash
  // before "v0.6.0".
  std::string base_text = base;
  while (base_text.ends_with('/')) base_text.pop_back();
  return base_text + "/v" + std::string(kReleaseVersion);
}

bool available(const ReleaseSettings& settings) {
  return settings.bridge && is_pinned_digest(settings.bridge->sha256) && is_pinned_digest(settings.tools.sha256);
}

Expected<std::filesystem::path, IpcError> ensure(const ReleaseSettings& settings, const std::filesystem::path& folder,
                                                 const ReleaseAsset& asset, bool executable) {
  const std::string address = settings.folder_address();
  const std::filesystem::path final_path = folder / asset.name;
  // A missing or unreadable file has no digest, which equals no pinned one, so it goes on to the
  // download.
  if (file_digest(final_path) == asset.sha256) return final_path;

  std::error_code ec;
  create_private_folders(folder, ec);
  if (ec) return std::unexpected(io_error("create " + folder.string(), ec.value()));

  Download download;
  download.partial = folder / (asset.name + ".partial");
  TRY_VOID(fetch(address + "/" + asset.name, download));

  // Flushed before the rename, so that after a crash the final name does not stand on contents
  // that never reached the disk.
  if (::fsync(download.file.get()) != 0) return std::unexpected(io_error("flush " + download.partial.string()));
  // The digest of the bytes as they streamed in; the file is not read a second time.
  const std::string digest = download.hasher.finish_hex();
  if (digest != asset.sha256) {
    download.file.reset();
    std::filesystem::remove(download.partial, ec);
    log_line("[whatsapp] {} did not match its pinned SHA-256; not used", asset.name);
    return std::unexpected(IpcError::runtime(std::string(kDownloadMismatch)));
  }
  // Set on the partial file, so the program is already executable when it appears under its final
  // name.
  if (executable && ::fchmod(download.file.get(), 0755) != 0)
    return std::unexpected(io_error("make " + download.partial.string() + " executable"));
  // Closed by hand because close() can report a late write error; release() keeps the destructor
  // from closing it again.
  if (::close(download.file.release()) != 0) return std::unexpected(io_error("close " + download.partial.string()));
  // Both names are in one folder, so the rename replaces an older file in a single step.
  if (::rename(download.partial.c_str(), final_path.c_str()) != 0)
    return std::unexpected(io_error("rename " + download.partial.string() + " -> " + final_path.string()));
  return final_path;
}

Expected<InstalledRelease, IpcError> install(const ReleaseSettings& settings, const std::filesystem::path& folder) {
  // One install at a time: two downloads of one asset would write the same partial file.
  static std::mutex installing;
  std::lock_guard lock(installing);
  // Has to come before the bridge is dereferenced below, since it may be unset.
  if (!available(settings)) {
    log_line("[whatsapp] download failed: no release is pinned for this processor");
    return std::unexpected(IpcError::runtime(std::string(kDownloadFailed)));
  }
  InstalledRelease release;
  release.bridge = TRY(ensure(settings, folder, *settings.bridge, true));
  // If this fails, the bridge stays in the folder, and the next install finds it by its digest
  // without downloading it.
  release.wheel = TRY(ensure(settings, folder, settings.tools, false));
  return release;
}

}  // namespace velmoria::whatsapp
