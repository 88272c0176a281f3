/*
 * Turns a request path into an embedded file plus what a response needs beside its bytes. The path
 * is decoded and matched against the asset collection, and the key that matched, not the path
 * asked for, decides the content type and whether a content-security policy is rendered. That
 * matters because an unknown path can be answered with the index page. Nonces made here are
 * already in policy form and join the page's script hashes.
 */
#include "app/asset_server.h"

#include <array>

#include <openssl/rand.h>

#include "core/text/base64.h"
#include "core/text/utf8.h"

namespace velmoria {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode_path(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // "%41" becomes "A" (4 * 16 + 1 = 65); a "%" without two hex digits after it is kept as it
    // stands.
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex_value(path[i + 1]);
      int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  return text::repair_utf8(bytes);
}

std::optional<std::string> resolve_asset_key(const AssetCollection& assets, std::string_view request_path) {
  std::string_view trimmed = request_path;
  // Only one literal "/" is dropped, and before decoding, so a trailing "%2F" survives as part of
  // the key.
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode_path(trimmed);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  std::string key = "/" + path;
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")})
    if (assets.contains(candidate)) return candidate;
  return std::nullopt;
}

Expected<ServedAsset, std::string> serve_asset(const ApplicationContext& context, std::string_view request_path,
                                               const InjectedNonces& nonces) {
  auto key = resolve_asset_key(*context.assets, request_path);
  if (!key) return std::unexpected("asset not found: " + std::string(request_path));
  ServedAsset served;
  // The key was just found in the same collection, and a stream that fails to decode is fatal, so
  // the optional holds a value here.
  served.body = *context.assets->get(*key);
  served.content_type = content_type_of(*key);
  if (key->ends_with(".html")) {
    auto script_sources = context.assets->csp_hashes(*key);
    // Both source lists hold views into the nonces and the collection, which must outlive the
    // render call.
    for (const auto& nonce : nonces.scripts) script_sources.push_back(nonce);
    std::vector<std::string_view> style_sources(nonces.styles.begin(), nonces.styles.end());
    served.content_security_policy = context.content_security_policy.render(script_sources, style_sources);
  }
  served.key = std::move(*key);
  return served;
}

std::string_view content_type_of(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
  };
  for (auto [extension, type] : kTypes)
    if (key.ends_with(extension)) return type;
  return "application/octet-stream";
}

std::string fresh_nonce() {
  std::array<unsigned char, 16> bytes{};
  // Without random bytes the nonce would be sixteen zero bytes and predictable, so the failure is
  // fatal.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) fatal("RAND_bytes failed: no random source");
  return "'nonce-" + text::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) +
         "'";
}

}  // namespace velmoria
