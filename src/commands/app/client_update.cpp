/*
 * Asks the runtime for its minimum client version and compares it with the running one.
 * fetch_requirements makes the request, evaluate_requirements judges the reply and
 * parse_client_version reads both versions; a failure at any stage ends in an answer that requires
 * no update.
 */
#include "commands/app/client_update.h"

#include <charconv>

#include "core/text/unicode_text.h"
#include "crash/strict_json.h"
#include "runtime/client.h"

namespace velmoria::commands {
namespace {

ClientUpdateStatus fail_open(std::string_view running) { return ClientUpdateStatus{false, std::string(running), std::nullopt}; }

}  // namespace

std::optional<std::array<std::uint64_t, 3>> parse_client_version(std::string_view text) {
  // A minimum padded with no-break or ideographic spaces reads like one padded with ASCII spaces.
  text = text::trim_unicode_whitespace(text);
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  // Drops pre-release and build parts, so v1.4.0-beta+7 is read as 1.4.0 and ranks equal to the
  // release.
  text = text.substr(0, text.find_first_of("-+"));
  std::array<std::uint64_t, 3> parts{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    std::string_view part = text.substr(0, dot);
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    // The number must fill the whole part, which rejects 3x, an empty part and values too large
    // for 64 bits.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return parts;
}

ClientUpdateStatus evaluate_requirements(std::uint16_t status, std::string_view body, std::string_view running) {
  ClientUpdateStatus out = fail_open(running);
  // 426 is the HTTP status Upgrade Required; its body is read just like that of a 200.
  if (status != 200 && status != 426) return out;
  auto value = crash::parse_json_unique_keys(body);
  if (!value || !value->is_object()) return out;
  std::string minimum;
  if (auto it = value->find("min_client_version"); it != value->end()) {
    if (!it->is_string()) return out;
    minimum = it->get<std::string>();
  }
  if (text::trim_unicode_whitespace(minimum).empty()) return out;
  out.min_version = minimum;
  auto have = parse_client_version(running), need = parse_client_version(minimum);
  // Arrays compare part by part as numbers, so 1.9.0 is below 1.10.0. If either version cannot be
  // parsed, no update is required, though min_version is still reported.
  out.update_required = have && need && *have < *need;
  return out;
}

Expected<ClientUpdateStatus, std::string> fetch_requirements(const Context& context, std::string_view running) {
  auto base = runtime::runtime_base_url(context);
  if (!base) return std::unexpected(base.error().display());
  std::string url = *base;
  while (url.ends_with('/')) url.pop_back();
  runtime::HttpRequest request;
  request.method = "GET";
  request.url = url + "/client/requirements";
  request.timeout = std::chrono::seconds(30);
  request.set_header(runtime::kClientVersionHeader, running);
  auto reply = request.send();
  if (reply) return evaluate_requirements(reply->status, reply->body, running);
  // A refusal that carries a reply is evaluated too, or a 426 delivered as an error would be lost.
  // Without a reply, such as on a timeout, the answer fails open.
  if (const auto* refused = reply.error().reply()) return evaluate_requirements(refused->status, refused->body, running);
  return fail_open(running);
}

Async<Expected<ClientUpdateStatus, std::string>> client_update_status(AppHandle& app) {
  using R = Expected<ClientUpdateStatus, std::string>;
  std::string running = runtime::client_version();
  const Context* context = &app.context();
  return run_blocking_or(
      [context, running]() -> R {
        auto fetched = fetch_requirements(*context, running);
        // The error text is dropped here, so the interface sees a status even when no base URL
        // could be found.
        return fetched ? *fetched : fail_open(running);
      },
      [running]() -> R { return fail_open(running); });
}

void declare_client_update_commands(CommandTable& table) {
  table.add("client_update_status", &client_update_status)
      .owner(29)
      .doc(" Whether this build is below the runtime's minimum client version. Fails open: any error or\n"
           " uncertainty answers that no update is required.");
}

}  // namespace velmoria::commands
