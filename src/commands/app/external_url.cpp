/*
 * Decides whether an address may go to the member's default browser and hands it over.
 * open_external_url first asks local_idp_authority which plain-http address this run allows, then
 * passes it with the URL to check_external_url. A refusal answers at once; an accepted address
 * travels to a worker, which calls the opener.
 */
#include "commands/app/external_url.h"

#include "auth/workos_client.h"

#include "core/text/text_cut.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "platform/opener.h"
#include "runtime/client.h"

namespace velmoria::commands {

namespace {

// The host and port of a plain-http address, as written.
std::string_view http_authority(std::string_view url) {
  std::string_view rest = url.substr(std::string_view("http://").size());
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

std::optional<std::string> local_idp_authority(const Environment& env) {
  auto base = auth::idp_api_base(env);
  if (!base || !runtime::is_loopback_http(*base)) return std::nullopt;
  return std::string(http_authority(*base));
}

Expected<std::string, std::string> check_external_url(std::string_view url,
                                                      std::optional<std::string_view> local_idp) {
  std::string_view trimmed = text::trim_unicode_whitespace(url);
  if (trimmed.empty()) return std::unexpected("external URL is empty");
  // Runs after the trim, so blanks around an address are forgiven while one inside it is refused.
  if (text::contains_whitespace_or_control(trimmed))
    return std::unexpected("external URL contains whitespace or control characters");
  constexpr std::string_view scheme = "https://";
  // The one plain-http page: the identity provider's own, when this run points the provider at this
  // machine (the local stand-in's sign-in page).
  if (local_idp && runtime::is_loopback_http(trimmed) && text::ascii_iequals(http_authority(trimmed), *local_idp))
    return std::string(trimmed);
  if (!text::starts_with_ascii_ci(trimmed, scheme))
    // Masked before it is cut, and never cut inside a percent escape: a password in it is gone whole.
    return std::unexpected(
        fmt::format("external URL must be https:// (got: {})", text::masked_excerpt(trimmed, 32, {.percent = true})));
  std::string_view rest = trimmed.substr(scheme.size());
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
    return std::unexpected("external URL has no host");
  return std::string(trimmed);
}

Async<Expected<std::monostate, std::string>> open_external_url(AppHandle& app, std::string url) {
  using Result = Expected<std::monostate, std::string>;
  auto checked = check_external_url(url, local_idp_authority(app.context().env()));
  if (!checked) return Async<Result>::ready(std::unexpected(std::move(checked).error()));
  // Looked up before the worker starts and captured as a plain pointer; a null one becomes an
  // error text inside the job.
  Opener* opener = app.state<Opener>();
  // The job owns its copy of the checked address, so it does not depend on `url` living on. The
  // second callback supplies the answer when the job never finishes.
  return run_blocking_or(
      [address = std::move(*checked), opener]() -> Result {
        if (!opener) return std::unexpected("system browser open failed: no opener is available");
        auto opened = opener->open_url(address);
        if (!opened) return std::unexpected("system browser open failed: " + opened.error());
        return std::monostate{};
      },
      []() -> Result { return std::unexpected("system browser open failed: the opener worker did not finish"); });
}

void declare_external_url_commands(CommandTable& table) {
  table.add("open_external_url", &open_external_url, {"url"})
      .owner(1)
      .doc(" Opens `url` in the member's default browser. The address is checked first (not empty, no\n"
           " white space or control characters, https with a host; plain http only for the identity\n"
           " provider's page when this run points the provider at this machine); the hand-over to the\n"
           " desktop runs on a worker.");
}

}  // namespace velmoria::commands
