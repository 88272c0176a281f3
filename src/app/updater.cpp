/*
 * Finds out whether a newer build is published. Settings come from the application context;
 * Updater::check passes each acceptable endpoint to the injected fetch until one answers, and
 * read_update_manifest judges that body against the running version and platform. Errors travel as
 * sentences in Expected, while an empty optional inside a success means there is nothing newer.
 * https_fetch is the curl-backed fetch: its callbacks bound the reply's size and let a process
 * that is stopping cut the transfer short.
 */
#include "app/updater.h"

#include <charconv>

#include <curl/curl.h>

#include "core/pools.h"
#include "runtime/client.h"
#include "runtime/curl_library.h"

namespace velmoria {
namespace {

struct Version {
  std::uint64_t parts[3] = {0, 0, 0};
  bool pre_release = false;
};

// "v1.2.3-beta" loses its "v", is cut at the "-" and yields parts 1, 2, 3 with pre_release set.
// "1.2" is refused because the second part has no dot after it.
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  auto cut = text.find_first_of("-+");
  Version v;
  // The first "-" or "+" decides: "1.2.3+build-7" is cut at the "+" and is no pre-release.
  v.pre_release = cut != std::string_view::npos && text[cut] == '-';
  text = text.substr(0, cut);
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    auto part = text.substr(0, dot);
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v.parts[i]);
    // from_chars stops quietly at the first non-digit, so the end must be compared too: "3x"
    // parses as 3 but is refused. A number too large for 64 bits is refused through ec.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  if (!text.empty()) return std::nullopt;
  return v;
}

// A missing member and one that is not a string both give an empty string, so callers need a
// single emptiness test.
std::string text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An update manifest or its signature is a few kilobytes; a longer reply is refused whole.
constexpr std::size_t kFetchLimit = 1u << 20;

struct Collected {
  std::string body;
  // Keeps the reason for an aborted transfer, which curl itself reports as a mere write failure.
  bool too_long = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto* collected = static_cast<Collected*>(out);
  // Tested before appending, so the body never grows past the limit; a reply of exactly 1048576
  // bytes still passes.
  if (collected->body.size() + size * count > kFetchLimit) {
    collected->too_long = true;
    return 0;  // aborts the transfer
  }
  collected->body.append(data, size * count);
  return size * count;
}

// A fetch in flight ends when the process stops its network waits.
int cut_when_stopped(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return network_waits_stopped() ? 1 : 0; }

}  // namespace

UpdateSettings update_settings(const ApplicationContext& context) {
  UpdateSettings settings;
  settings.current_version = context.version;
  // Without this section the endpoints and the key stay empty, and Updater::check then refuses to
  // run.
  if (const Json* updater = context.plugin("updater")) {
    for (const auto& endpoint : updater->value("endpoints", Json::array()))
      if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    settings.pubkey = text_field(*updater, "pubkey");
  }
  return settings;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  // Parts compare as numbers, from the most significant down: 1.10.0 is above 1.9.0.
  for (int i = 0; i < 3; ++i)
    if (x->parts[i] != y->parts[i]) return x->parts[i] < y->parts[i] ? -1 : 1;
  // Only the presence of a pre-release counts, not its text: "1.2.3-alpha" and "1.2.3-beta"
  // compare as 0.
  if (x->pre_release != y->pre_release) return x->pre_release ? -1 : 1;
  return 0;
}

Expected<std::optional<AvailableUpdate>, std::string> read_update_manifest(std::string_view body,
                                                                           const UpdateSettings& settings) {
  auto manifest = parse_json(body);
  if (!manifest || !manifest->is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
  AvailableUpdate update;
  update.version = text_field(*manifest, "version");
  auto order = compare_versions(update.version, settings.current_version);
  if (!order) return std::unexpected("the update manifest names no valid version (" + update.version + ")");
  // Returns before the platform is looked up, so a manifest that is not newer is no error even
  // when it lists no build for this platform.
  if (*order <= 0) return std::optional<AvailableUpdate>();
  const Json* platform = nullptr;
  if (auto platforms = manifest->find("platforms"); platforms != manifest->end() && platforms->is_object()) {
    if (auto it = platforms->find(settings.platform); it != platforms->end() && it->is_object()) platform = &*it;
  }
  if (!platform) return std::unexpected("the update " + update.version + " has no build for " + settings.platform);
  update.url = text_field(*platform, "url");
  update.signature = text_field(*platform, "signature");
  if (!update.url.starts_with("https://") || update.signature.empty())
    return std::unexpected("the update " + update.version + " has no signed HTTPS archive for " + settings.platform);
  update.notes = text_field(*manifest, "notes");
  update.pub_date = text_field(*manifest, "pub_date");
  return std::optional(std::move(update));
}

UpdateFetch https_fetch() {
  return [](const std::string& url) -> Expected<std::string, std::string> {
    const auto& library = runtime::curl_library();
    if (!library) return std::unexpected(library.error());
    const runtime::CurlLibrary& lib = *library;
    CURL* curl = lib.easy_init();
    if (!curl) return std::unexpected(std::string("the HTTP client could not start"));
    // curl holds a pointer to this through the transfer, so it must stay alive until easy_perform
    // returns.
    Collected collected;
    // Plain HTTP only to this machine (the update stand-in), never followed elsewhere.
    const bool local = runtime::is_loopback_http(url);
    lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
    lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, local ? "http" : "https");
    lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, local ? "http" : "https");
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    lib.easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    // curl leaves the progress callback uncalled unless NOPROGRESS is turned off.
    lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &cut_when_stopped);
    CURLcode rc;
    {
      NetworkWait waiting;  // in the network lane, as every runtime call (core/pools.h)
      // A stop already under way skips the transfer and gives the same code curl returns when
      // cut_when_stopped aborts one.
      rc = network_waits_stopped() ? CURLE_ABORTED_BY_CALLBACK : lib.easy_perform(curl);
    }
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lib.easy_cleanup(curl);
    // Comes before the rc test: an overlong reply also makes rc an error, and the general message
    // would hide the cause.
    if (collected.too_long)
      return std::unexpected(fmt::format("{}: the reply is longer than {} bytes; stopped reading it", url, kFetchLimit));
    if (rc != CURLE_OK) return std::unexpected(fmt::format("{}: {}", url, lib.easy_strerror(rc)));
    if (status != 200) return std::unexpected(fmt::format("{} answered HTTP {}", url, status));
    return std::move(collected.body);
  };
}

Expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
  if (settings_.pubkey.empty())
    return std::unexpected(std::string("this build takes no updates: it carries no update verification key"));
  // Survives to the final return only when the endpoint list is empty; otherwise the last
  // endpoint's failure is reported.
  std::string last_error = "no update endpoint is configured";
  for (const auto& endpoint : settings_.endpoints) {
    if (!endpoint.starts_with("https://") && !runtime::is_loopback_http(endpoint)) {
      last_error = "the update endpoint is not HTTPS: " + endpoint;
      continue;
    }
    auto body = fetch_(endpoint);
    if (!body) {
      last_error = body.error();
      continue;
    }
    // A body that turns out to be a bad manifest ends the search as well: its error is returned
    // and later endpoints are not asked.
    return read_update_manifest(*body, settings_);
  }
  return std::unexpected(last_error);
}

Expected<Json, std::string> updater_check_answer(const Updater& updater) {
  auto found = updater.check();
  if (!found) return std::unexpected(found.error());
  // The outer Expected was checked above; this tests the optional inside it.
  if (!*found) return Json(nullptr);
  const AvailableUpdate& update = **found;
  return Json{{"version", update.version},
              {"currentVersion", updater.settings().current_version},
              {"date", update.pub_date},
              {"body", update.notes}};
}

}  // namespace velmoria
