/*
 * Assembles the shell's configuration from build-time values and the embedded files.
 * ContextSettings::of_this_build reads the macros, and generate_context turns those settings into
 * the window, the security policy and the plugin settings. The policy stays a list of directives
 * until render writes it out, so script and style sources can be added for each rendering without
 * changing the stored policy.
 */
#include "app/app_context.h"

#include "core/app_paths.h"
#include "core/channel.h"

#ifndef VELMORIA_VERSION
// These fallbacks apply only where the build does not define the macro itself.
#define VELMORIA_VERSION "0.0.0"
#endif
#ifndef VELMORIA_RUNTIME_ORIGIN
#define VELMORIA_RUNTIME_ORIGIN ""
#endif
#ifndef VELMORIA_IDP_API_ORIGIN
#define VELMORIA_IDP_API_ORIGIN ""
#endif
#ifndef VELMORIA_ANALYTICS_ORIGIN
#define VELMORIA_ANALYTICS_ORIGIN ""
#endif
#ifndef VELMORIA_UPDATE_HOST
#define VELMORIA_UPDATE_HOST ""
#endif
#ifndef VELMORIA_UPDATE_PUBKEY
#define VELMORIA_UPDATE_PUBKEY ""
#endif

namespace velmoria {

// Appends without merging. Add each directive once: sources() finds only the first, and browsers
// ignore a repeated one.
void ContentSecurityPolicy::add(std::string directive, std::vector<std::string> sources) {
  directives_.emplace_back(std::move(directive), std::move(sources));
}

// The pointer refers into the stored list, so a later add() may invalidate it.
const std::vector<std::string>* ContentSecurityPolicy::sources(std::string_view directive) const {
  for (const auto& [name, sources] : directives_)
    if (name == directive) return &sources;
  return nullptr;
}

std::string ContentSecurityPolicy::render(const std::vector<std::string_view>& extra_script_sources,
                                          const std::vector<std::string_view>& extra_style_sources) const {
  std::string out;
  for (const auto& [name, sources] : directives_) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& source : sources) out += " " + source;
    // The empty-vector branch makes the whole expression a temporary copy, which the reference
    // keeps alive for this iteration. Extra sources for a directive that was never added are
    // dropped.
    const auto& extra = name == "script-src" ? extra_script_sources
                        : name == "style-src" ? extra_style_sources
                                              : std::vector<std::string_view>{};
    for (auto source : extra) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

ContextSettings ContextSettings::of_this_build() {
  ContextSettings s;
  s.bundle_identifier = std::string(configured_bundle_identifier());
  s.version = VELMORIA_VERSION;
  s.runtime_origin = VELMORIA_RUNTIME_ORIGIN;
  s.identity_provider_origin = VELMORIA_IDP_API_ORIGIN;
  s.analytics_origin = VELMORIA_ANALYTICS_ORIGIN;
  s.update_host = VELMORIA_UPDATE_HOST;
  s.update_pubkey = VELMORIA_UPDATE_PUBKEY;
  // Any identifier other than the exact release one counts as development.
  s.development = s.bundle_identifier != channel::kReleaseBundleIdentifier;
  return s;
}

const Json* ApplicationContext::plugin(std::string_view name) const {
  auto it = plugin_settings.find(std::string(name));
  return it == plugin_settings.end() ? nullptr : &*it;
}

// Only the address of `assets` is kept, so the collection must outlive the context.
ApplicationContext generate_context(const AssetCollection& assets, const ContextSettings& settings) {
  ApplicationContext context;
  context.version = settings.version;
  context.bundle_identifier = settings.bundle_identifier;
  context.asset_scheme = settings.asset_scheme;
  context.asset_origin = settings.asset_scheme + "://app";
  context.windows.push_back(WindowConfig{});
  context.assets = &assets;

  std::string scheme_source = settings.asset_scheme + ":";
  auto& csp = context.content_security_policy;
  // Skips an origin that is not configured, so no blank source enters the policy.
  auto with = [](std::vector<std::string> sources, const std::string& host) {
    if (!host.empty()) sources.push_back(host);
    return sources;
  };
  csp.add("default-src", {"'self'", scheme_source});
  // Inline scripts are blocked unless render is given their hash or nonce.
  csp.add("script-src", {"'self'"});
  csp.add("worker-src", {"'self'"});
  // Browsers ignore 'unsafe-inline' once a nonce or hash stands beside it, so passing one to
  // render also blocks inline styles without one.
  csp.add("style-src", {"'self'", "'unsafe-inline'"});
  csp.add("img-src", with({"'self'", "data:", "blob:", scheme_source}, settings.runtime_origin));
  csp.add("frame-src", {"'none'"});
  csp.add("object-src", {"'none'"});
  // The local development server, over http and ws, is listed in every build's policy.
  std::vector<std::string> connect{"'self'", scheme_source, "http://localhost:3000", "ws://localhost:3000"};
  connect = with(std::move(connect), settings.identity_provider_origin);
  connect = with(std::move(connect), settings.analytics_origin);
  csp.add("connect-src", std::move(connect));

  // The one declared link scheme is the release channel's in every build; the setup hook checks it
  // against the channel, so a development build reports the drift and redirects on its own scheme.
  context.plugin_settings["deep-link"] = {{"desktop", {{"schemes", Json::array({"velmoria-studio"})}}},
                                          {"mobile", Json::array()}};
  // The path brings its own leading slash, so update_host must not end in one.
  context.plugin_settings["updater"] = {
      {"endpoints", Json::array({settings.update_host + "/updates/manifest.json"})},
      {"pubkey", settings.update_pubkey}};
  return context;
}

}  // namespace velmoria
