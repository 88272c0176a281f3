// The shell's whole configuration, fixed when the program is built: identity, the one main window,
// the content-security policy of the embedded interface, the plugin settings and the embedded
// files. Built once at start-up (on its own thread, see entry.h) and read-only afterwards.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/asset_table.h"
#include "core/json.h"

namespace velmoria {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Velmoria";
  std::string path = "/";  // the home page, "/index.html" of the embedded files
  int width = 1200;
  int height = 800;
  int min_width = 800;
  int min_height = 600;
};

// Directives in their fixed order; sources joined by single spaces, directives by "; ".
class ContentSecurityPolicy {
 public:
  void add(std::string directive, std::vector<std::string> sources);
  const std::vector<std::string>* sources(std::string_view directive) const;
  // The policy text with extra sources appended to script-src and style-src (the page's script
  // hashes and the nonces of whatever the shell injects into it).
  std::string render(const std::vector<std::string_view>& extra_script_sources = {},
                     const std::vector<std::string_view>& extra_style_sources = {}) const;

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> directives_;
};

// The settings a deployment chooses (hosts, keys), with the values of this build by default.
struct ContextSettings {
  std::string bundle_identifier;
  std::string version;
  std::string asset_scheme = "velmoria";     // the shell's own URI scheme for the embedded files
  std::string runtime_origin;                // the hosted runtime's default endpoint (images)
  std::string identity_provider_origin;      // the identity provider's API (connect-src)
  std::string analytics_origin;              // product-analytics ingestion (connect-src)
  std::string update_host;                   // the maker's update host, "https://…"
  std::string update_pubkey;                 // minisign public key, Base64 of its two-line file
  // Whether this build is on the development channel (its identifier is not the release one).
  bool development = true;

  static ContextSettings of_this_build();
};

struct ApplicationContext {
  std::string product_name = "Velmoria";
  std::string package_name = "velmoria-studio";
  std::string version;
  std::string bundle_identifier;
  std::string asset_scheme;
  std::string asset_origin;  // asset_scheme + "://app"
  std::vector<WindowConfig> windows;
  ContentSecurityPolicy content_security_policy;
  Json plugin_settings = Json::object();  // plugin name -> its settings
  const AssetCollection* assets = nullptr;

  // The settings object of a plugin, or null when it has none.
  const Json* plugin(std::string_view name) const;
};

ApplicationContext generate_context(const AssetCollection& assets, const ContextSettings& settings);

}  // namespace velmoria
