// Answers one request for the embedded interface: which file a path means, its bytes, its type and,
// for a page, its content-security policy. Shared by the window's scheme handler and anything else
// that serves the same files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "core/error.h"

namespace velmoria {

struct ServedAsset {
  std::string key;  // the embedded file that answered
  std::string body;
  std::string_view content_type;
  std::optional<std::string> content_security_policy;  // pages only
};

// What the shell puts into a page besides its own files: one nonce per injected script or style.
struct InjectedNonces {
  std::vector<std::string> scripts;  // "'nonce-…'"
  std::vector<std::string> styles;
};

// The key a request path resolves to: trailing "/" dropped, percent-decoded, then the key, the key
// + ".html", the key + "/index.html", and finally "/index.html". Nothing when none exists.
std::optional<std::string> resolve_asset_key(const AssetCollection& assets, std::string_view request_path);

// Decompresses exactly the one file the path resolves to. The error is "asset not found: <path>".
Expected<ServedAsset, std::string> serve_asset(const ApplicationContext& context, std::string_view request_path,
                                               const InjectedNonces& nonces = {});

std::string_view content_type_of(std::string_view key);

// "'nonce-" + 128 random bits in Base64 + "'".
std::string fresh_nonce();

// Percent-decoding of a URL path ("+" stays "+"); invalid UTF-8 becomes U+FFFD.
std::string percent_decode_path(std::string_view path);

}  // namespace velmoria
