// The YouTube channel connection and video packaging. These map replies their own way: no
// lapsed-sign-in test, no detail in a sentence, and the bearer replaced with "[redacted]" in every
// body before anything reads it.
#include <unordered_set>

#include <fmt/format.h>

#include "auth/services.h"
#include "commands/marketing/marketing_command.h"
#include "commands/marketing/marketing_commands.h"
#include "commands/marketing/marketing_readers.h"
#include "core/text/unicode_text.h"

#ifndef VELMORIA_GOOGLE_SIGNIN_ORIGIN
// Stands in when the build does not define the macro. Keep it without a trailing slash, since
// parse_youtube_begin adds one before comparing.
#define VELMORIA_GOOGLE_SIGNIN_ORIGIN "https://accounts.google.com"
#endif

namespace velmoria::commands::marketing {

namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::string_view kUnreadableConnection =
    "Brisel got an answer it could not read about the YouTube connection. Try again.";

// Works from the status alone and takes no body, so text from the runtime cannot reach these
// sentences. Both parsers call it for anything but 200; a 500, for example, falls to the default
// and shows its number.
IpcError youtube_http_error(std::uint16_t status) {
  switch (status) {
    case 401:
    case 403: return IpcError::sentence(IpcError::Kind::Runtime, "Only a workspace admin can connect its YouTube channel.");
    case 404: return IpcError::sentence(IpcError::Kind::Runtime, "This version of Velmoria cannot connect YouTube yet. An operator needs to update it.");
    case 409: return IpcError::sentence(IpcError::Kind::Runtime, "This workspace can't take new connections right now.");
    default:
      return IpcError::sentence(IpcError::Kind::Runtime,
          fmt::format("Brisel could not start the YouTube connection (status {}). Try again.", status));
  }
}

// "/admin/marketing/youtube/{workspace}/{action}", the workspace held to one path segment.
Expected<std::string, IpcError> youtube_path(std::string_view tenant_id, std::string_view action) {
  // An id that cannot serve as a single path segment ends here with an error, before a bearer is
  // asked for or a request is sent.
  auto segment = TRY(auth::runtime_path_segment("workspace id", tenant_id));
  return fmt::format("/admin/marketing/youtube/{}/{}", segment, action);
}

// Shared route of the two connection commands: settle the scope, move to blocking work, build the
// request, send it with the bearer, clean the body, then hand status and body to `reader`. The
// commands differ in action and reader only.
template <class T, class Reader>
Async<Expected<T, IpcError>> youtube_connect_command(std::string_view label, std::string tenant_id,
                                                     std::string_view action, Reader reader) {
  using R = Expected<T, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  // A refused scope is answered with an already finished result, so no blocking work is started
  // for it.
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  // `action` is captured as a view and read later, when the task runs, so its text has to outlive
  // the task. The callers pass string literals, which do.
  return run_blocking(label, [tenant = std::move(*scope), action, reader = std::move(reader)]() -> R {
    auto base = TRY(marketing_base_url());
    MarketingCall call{"GET", TRY(youtube_path(tenant, action)), std::nullopt, kShortCall, BodyText::Repaired};
    return with_marketing_bearer(tenant, [&](const std::string& bearer) -> R {
      auto reply = TRY(send_marketing(base, bearer, call));
      // The replaced body is a temporary that ends with this statement, so a reader must return
      // values that own their text and not views into it.
      auto read = reader(reply.status, replace_bearer(reply.body, bearer, kRedacted));
      // The error text is redacted once more and wrapped as a new runtime error, so the kind the
      // reader chose does not survive, only its wording.
      if (!read) return std::unexpected(IpcError::runtime(redact(read.error().without_kind_prefix(), bearer, kRedacted)));
      return read;
    });
  });
}

}  // namespace

// The environment may change the origin only to a loopback http address. An override that fails
// this test is ignored without an error, and the built-in origin is used.
std::string google_signin_origin() {
  if (auto origin = auth::sign_in_context().var("VELMORIA_GOOGLE_SIGNIN_ORIGIN"))
    if (runtime::is_loopback_http(*origin)) return *origin;
  return VELMORIA_GOOGLE_SIGNIN_ORIGIN;
}

// The origin comes in as an argument, so the link test does not depend on the environment and can
// be run with any origin.
Expected<YouTubeConnectBegin, IpcError> parse_youtube_begin(std::uint16_t status, std::string_view body,
                                                            std::string_view signin_origin) {
  if (status != 200) return std::unexpected(youtube_http_error(status));
  auto begin = runtime::read_wire_body_as<YouTubeConnectBegin>(body);
  if (!begin) return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, std::string(kUnreadableConnection)));
  // A reply with `configured` false is returned as it is, without requiring a link.
  if (begin->configured) {
    // The slash closes the host name. Without it, a longer host that begins with the same text,
    // such as one with ".example" added after ".com", would match the prefix as well.
    const std::string prefix = std::string(signin_origin) + "/";
    if (!begin->authorize_url || !begin->authorize_url->starts_with(prefix))
      return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, "The YouTube connection link did not point at Google, so it was not opened."));
  }
  return std::move(*begin);
}

// Has no link test, so a 200 is judged on its shape alone, with the same sentences for failure as
// the begin parser.
Expected<YouTubeConnectStatus, IpcError> parse_youtube_status(std::uint16_t status, std::string_view body) {
  if (status != 200) return std::unexpected(youtube_http_error(status));
  auto read = runtime::read_wire_body_as<YouTubeConnectStatus>(body);
  if (!read) return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, std::string(kUnreadableConnection)));
  return std::move(*read);
}

// Tells whether each option cites at least one exemplar and nothing else. With exemplars A and B,
// an option citing A passes, one citing A and C fails, and one citing nothing fails. A single
// failing option rejects the whole packaging.
bool packaging_grounded(const YouTubePackaging& packaging) {
  // Exactly three of each: two or four titles are refused before any citation is looked at.
  if (packaging.titles.size() != 3 || packaging.thumbnail_briefs.size() != 3) return false;
  // Holds views into `packaging.exemplars`, which stays unchanged for the length of this call.
  std::unordered_set<std::string_view> citable;
  // Blank ids are left out so that a blank citation cannot find a match. Other ids go in
  // untrimmed, so a citation has to equal the id exactly, spaces included.
  for (const auto& exemplar : packaging.exemplars)
    if (!text::trim_unicode_whitespace(exemplar.video_id).empty()) citable.insert(exemplar.video_id);
  auto sourced = [&](const YouTubePackagingOption& option) {
    // Needed because the loop below finds nothing wrong with an empty list and would let an option
    // without sources pass.
    if (option.learned_from.empty()) return false;
    for (const auto& id : option.learned_from)
      if (!citable.contains(id)) return false;
    return true;
  };
  for (const auto& option : packaging.titles)
    if (!sourced(option)) return false;
  for (const auto& option : packaging.thumbnail_briefs)
    if (!sourced(option)) return false;
  // The single description is held to the same rule as the six options above.
  return sourced(packaging.description);
}

Expected<YouTubePackaging, IpcError> parse_youtube_packaging(std::uint16_t status, std::string_view body) {
  auto refuse = [](std::string_view sentence) { return std::unexpected(IpcError::runtime(std::string(sentence))); };
  // Handled before the switch because a 409 is told apart by its exact error code, whereas the
  // cases below search the detail text for phrases.
  if (status == 409) {
    if (detail_error_is(body, "youtube_data_missing"))
      return refuse(
          "There is no YouTube data to learn from yet. Connect the channel and run the brief on Performance, then package "
          "the video.");
    return refuse(fmt::format("Brisel could not package this video (status {}). Try again.", status));
  }
  const std::string detail = extract_detail(body);
  // A case-sensitive substring search, so these branches depend on the runtime's wording. If a
  // phrase changes there, the reply falls to the more general sentence of its status.
  const auto says = [&](std::string_view word) { return detail.find(word) != std::string::npos; };
  switch (status) {
    case 200: {
      auto packaging = runtime::read_wire_body_as<YouTubePackaging>(body);
      if (!packaging) return refuse("Brisel got packaging back in a shape it could not read. Try again.");
      // A well-formed 200 can still be refused here. The whole packaging is withheld, not just the
      // option that lacks a source.
      if (!packaging_grounded(*packaging))
        return refuse("Brisel's packaging came back without a source for every option, so it is not shown.");
      return std::move(*packaging);
    }
    case 403:
      // Separates a workspace without the pack from a member without permission. Any other 403
      // falls through and gets the sentence for 401.
      if (says("not provisioned") || says("is not active for this tenant")) return std::unexpected(pack_denied_error());
      [[fallthrough]];
    case 401: return refuse("You do not have permission to package videos for this workspace.");
    case 404: return refuse("This version of Velmoria cannot package YouTube videos yet. An operator needs to update it.");
    case 422:
    case 503:
      // Tested before the two statuses part, because a missing key can come with either of them
      // and calls for a different step by the member.
      if (says("inference key required"))
        return refuse(
            "Brisel needs an API key for this workspace before it can package a video. Add one under Connect, in "
            "Accounts.");
      if (status == 422) return refuse("Brisel could not package this video. Check the working title and summary, then try again.");
      return refuse("Packaging is not available right now. Try again in a few minutes.");
    // Here the runtime reports the missing citations itself; packaging_grounded covers the replies
    // it sent as a success.
    case 502:
      return refuse("Brisel's packaging did not cite the channel's videos for every option, so nothing is shown. Try again.");
    default: return refuse(fmt::format("Brisel could not package this video (status {}). Try again.", status));
  }
}

// The origin is looked up when the reply is parsed, not when the command is called.
Async<Expected<YouTubeConnectBegin, IpcError>> marketing_youtube_connect_begin(std::string tenant_id) {
  return youtube_connect_command<YouTubeConnectBegin>(
      "marketing youtube connect", std::move(tenant_id), "connect",
      [](std::uint16_t status, const std::string& body) { return parse_youtube_begin(status, body, google_signin_origin()); });
}

// Uses the shared route with the action "status", so redaction and path building are the same as
// for connect.
Async<Expected<YouTubeConnectStatus, IpcError>> marketing_youtube_connect_status(std::string tenant_id) {
  return youtube_connect_command<YouTubeConnectStatus>(
      "marketing youtube status", std::move(tenant_id), "status",
      [](std::uint16_t status, const std::string& body) { return parse_youtube_status(status, body); });
}

Async<Expected<YouTubePackaging, IpcError>> marketing_youtube_packaging(std::string tenant_id,
                                                                        YouTubePackagingRequest request) {
  using R = Expected<YouTubePackaging, IpcError>;
  // Returns a string of its own and not a view, so the results do not depend on `request`.
  const auto trimmed = [](std::string_view t) { return std::string(text::trim_unicode_whitespace(t)); };
  const std::string title = trimmed(request.working_title);
  const std::string summary = trimmed(request.summary);
  // Checked after trimming and before the scope, so a title of spaces is refused with no request
  // made.
  if (title.empty() || summary.empty())
    return Async<R>::ready(std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, "Add a working title and what the video is about first.")));
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  // Sorted keys; a blank reference or transcript is left out so chapters never come from nothing.
  Json body = Json::object();
  // The trimmed text is what gets sent. A value of only spaces leaves the key out altogether,
  // which the runtime can tell from an empty string.
  if (request.content_ref && !trimmed(*request.content_ref).empty()) body["content_ref"] = trimmed(*request.content_ref);
  body["summary"] = summary;
  if (request.transcript && !trimmed(*request.transcript).empty()) body["transcript"] = trimmed(*request.transcript);
  body["working_title"] = title;
  MarketingCall call{"POST", "/brand/youtube-packaging", body.dump(), kLongCall, BodyText::Repaired};
  // Repeats the steps of youtube_connect_command for a POST with a body. The path has no workspace
  // in it; `tenant` serves only to obtain the bearer.
  return run_blocking("marketing youtube packaging", [tenant = std::move(*scope), call = std::move(call)]() -> R {
    auto base = TRY(marketing_base_url());
    return with_marketing_bearer(tenant, [&](const std::string& bearer) -> R {
      auto reply = TRY(send_marketing(base, bearer, call));
      // The bearer is replaced before parsing, so neither the packaging nor the phrase search sees
      // it.
      auto read = parse_youtube_packaging(reply.status, replace_bearer(reply.body, bearer, kRedacted));
      if (!read) return std::unexpected(IpcError::runtime(redact(read.error().without_kind_prefix(), bearer, kRedacted)));
      return read;
    });
  });
}

}  // namespace velmoria::commands::marketing
