/*
 * Turns a brief into a draft in the author's voice: the runtime supplies grounding and prompts,
 * pending units are scanned and attested, a model drafts and then rewrites, and the runtime
 * validates the final text. The JSON readers fail with plain strings, which the parse functions
 * wrap into an IpcError chosen by HTTP status. draft_with holds the order of the steps and knows
 * no network; draft_on_max_blocking fills the steps in, and the command entry turns away
 * unsuitable scopes before queuing it. A failed rewrite or a failed validation verdict marks the
 * draft as degraded instead of discarding it.
 */
#include "commands/retrieval/retrieval_writing.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "commands/retrieval/retrieval.h"
#include "commands/retrieval/retrieval_on_max.h"
#include "commands/router/model_routes.h"
#include "commands/router/router_invoke.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "retrieval/runtime_access.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/machine_gate.h"
#include "router_invoke/own_subscriptions.h"
#include "runtime/client.h"

namespace velmoria::commands::writing {

namespace {

constexpr std::string_view kAttestPath = "/writing/attest-scan";
// Handed to each request made by post, so it bounds single calls and not the whole draft.
constexpr std::uint64_t kWritingLimitSeconds = 30;

// These texts end up behind a prefix from the parse functions, for example "malformed draft
// grounding: missing field `gen_user`".
std::string missing(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string wrong(std::string_view key, std::string_view type) {
  return fmt::format("invalid type for `{}`: expected {}", key, type);
}

// A null value fails as a wrong type, not as a missing field, and an empty string is accepted.
Expected<std::string, std::string> required_string(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(missing(key));
  if (!it->is_string()) return std::unexpected(wrong(key, "a string"));
  return it->get<std::string>();
}

// Absent and null both read as no value, whereas an empty string counts as a value.
Expected<std::optional<std::string>, std::string> nullable_string(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(wrong(key, "a string or null"));
  return std::optional<std::string>(it->get<std::string>());
}

// Accepts whole numbers from 0 to 4294967295; 4294967296 is refused, and so is 5.0, which JSON
// parsing keeps as a floating-point number.
Expected<std::uint32_t, std::string> u32_of(const Json& value, std::string_view key) {
  if (!value.is_number_integer() && !value.is_number_unsigned()) return std::unexpected(wrong(key, "an integer"));
  // The sign is tested before the value is read as unsigned, or -1 would turn into a huge number
  // and be reported as too large for 32 bits.
  if (value.is_number_integer() && value.get<std::int64_t>() < 0) return std::unexpected(wrong(key, "an unsigned integer"));
  const auto n = value.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(wrong(key, "a 32-bit unsigned integer"));
  return static_cast<std::uint32_t>(n);
}

// A list that may be absent (empty) but not null, unless `null_is_empty`.
template <class Item, class ReadItem>
Expected<std::vector<Item>, std::string> list_of(const Json& object, std::string_view key, bool null_is_empty,
                                                 ReadItem read_item) {
  std::vector<Item> out;
  auto it = object.find(key);
  if (it == object.end() || (null_is_empty && it->is_null())) return out;
  if (!it->is_array()) return std::unexpected(wrong(key, "an array"));
  // Order is kept, and the first bad entry fails the whole list, so a caller never gets a partial
  // one.
  for (const Json& entry : *it) out.push_back(TRY(read_item(entry)));
  return out;
}

// Has no key to name, so its error does not tell which list held the bad item.
Expected<std::string, std::string> string_item(const Json& value) {
  if (!value.is_string()) return std::unexpected(std::string("invalid type for a list item: expected a string"));
  return value.get<std::string>();
}

// All four fields are required. Braced initialisers run in order, so the first bad field is the
// one reported.
Expected<Citation, std::string> read_citation(const Json& value) {
  if (!value.is_object()) return std::unexpected(wrong("citations", "objects"));
  return Citation{.sample_id = TRY(required_string(value, "sample_id")),
                  .ref = TRY(required_string(value, "ref")),
                  .kind = TRY(required_string(value, "kind")),
                  .title = TRY(required_string(value, "title"))};
}

Expected<FirewallViolation, std::string> read_violation(const Json& value) {
  if (!value.is_object()) return std::unexpected(wrong("violations", "objects"));
  FirewallViolation out;
  out.kind = TRY(required_string(value, "kind"));
  out.detail = TRY(required_string(value, "detail"));
  // Looked up by hand because u32_of takes the value itself and so cannot report an absent key.
  auto count = value.find("count");
  if (count == value.end()) return std::unexpected(missing("count"));
  out.count = TRY(u32_of(*count, "count"));
  return out;
}

Expected<retrieval::EdgeScanUnit, std::string> read_unit(const Json& value) {
  if (!value.is_object()) return std::unexpected(wrong("needs_edge_scan", "objects"));
  return retrieval::EdgeScanUnit{.unit_id = TRY(required_string(value, "unit_id")),
                                 .content_hash = TRY(required_string(value, "content_hash")),
                                 .text = TRY(required_string(value, "text"))};
}

// Absence means false, but null is an error, unlike in nullable_string.
Expected<bool, std::string> flag(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (!it->is_boolean()) return std::unexpected(wrong(key, "a boolean"));
  return it->get<bool>();
}

// An empty object is valid and yields both flags false, both lists empty and no names. The
// firewall object itself is required by read_draft_grounding.
Expected<Firewall, std::string> read_firewall(const Json& value) {
  if (!value.is_object()) return std::unexpected(wrong("firewall", "an object"));
  return Firewall{.no_em_dash = TRY(flag(value, "no_em_dash")),
                  .no_exclamation = TRY(flag(value, "no_exclamation")),
                  .banned_registers = TRY(list_of<std::string>(value, "banned_registers", false, string_item)),
                  .banned_phrases = TRY(list_of<std::string>(value, "banned_phrases", false, string_item)),
                  .voice_name = TRY(nullable_string(value, "voice_name")),
                  .series_focus = TRY(nullable_string(value, "series_focus"))};
}

// Valid JSON that is an array or a bare value is refused here, so the readers can look up keys
// without checking the outer type again.
Expected<Json, std::string> object_of(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return std::unexpected(std::string("the reply is not JSON"));
  if (!parsed->is_object()) return std::unexpected(std::string("the reply is not a JSON object"));
  return std::move(*parsed);
}

IpcError status_error(std::uint16_t status) {
  return IpcError::runtime(fmt::format("runtime returned status {}", status));
}

// POSTs `body` under the bearer; transport failures in the writing calls' sentence.
Expected<runtime::HttpResponse, IpcError> post(const std::string& url, const std::string& bearer, const Json& body) {
  auto request = runtime::bearer_request("POST", url, bearer, std::nullopt, kWritingLimitSeconds);
  if (!request) return std::unexpected(runtime::to_ipc_error(request.error()));
  request->json_body(body);
  // 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB.
  request->body_limit = std::size_t{64} << 20;
  auto reply = request->send();
  if (!reply && reply.error().is_transport())
    return std::unexpected(IpcError::runtime("runtime unreachable: " + reply.error().transport_text()));
  // An error that is not a transport failure still carries the runtime's reply. It is unwrapped
  // into an ordinary response, so the parse functions can choose a sentence by status.
  runtime::HttpResponse got = reply ? std::move(*reply) : *reply.error().reply();
  if (got.body_cut || !text::is_valid_utf8(got.body)) got.body.clear();  // an unreadable body counts as empty
  return got;
}

// Tells an unreadable store from an absent token, and words the absent case through the runtime's
// own MissingToken error.
Expected<std::string, IpcError> bearer_for(const std::string& scope_id) {
  auto bearer = auth::get_token(auth::keyring(), scope_id);
  if (!bearer) return std::unexpected(bearer_unreadable(bearer.error()));
  if (!*bearer) return std::unexpected(runtime::to_ipc_error(runtime::RuntimeError::MissingToken{scope_id}));
  return std::move(**bearer);
}

// Applied to both model texts before the emptiness tests, so a reply made only of whitespace
// counts as empty.
std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

}  // namespace

// Fields are read one after another and the first failure ends the read, so a bundle is either
// complete or not returned.
Expected<DraftGroundingResponse, std::string> read_draft_grounding(std::string_view body) {
  const Json object = TRY(object_of(body));
  DraftGroundingResponse out;
  out.gen_system = TRY(required_string(object, "gen_system"));
  out.gen_user = TRY(required_string(object, "gen_user"));
  out.humanizer_system = TRY(required_string(object, "humanizer_system"));
  auto firewall = object.find("firewall");
  if (firewall == object.end()) return std::unexpected(missing("firewall"));
  out.firewall = TRY(read_firewall(*firewall));
  out.language = TRY(required_string(object, "language"));
  out.series = TRY(nullable_string(object, "series"));
  out.voice_markers = TRY(list_of<std::string>(object, "voice_markers", false, string_item));
  auto count = object.find("sample_count");
  if (count == object.end()) return std::unexpected(missing("sample_count"));
  out.sample_count = TRY(u32_of(*count, "sample_count"));
  out.citations = TRY(list_of<Citation>(object, "citations", false, read_citation));
  // The one list here that may also be null; for the others null is an error. Either way an empty
  // result means no scan is pending, and draft_with skips its loop.
  out.needs_edge_scan = TRY(list_of<retrieval::EdgeScanUnit>(object, "needs_edge_scan", true, read_unit));
  out.reason = TRY(nullable_string(object, "reason"));
  return out;
}

// `clean` is required while `violations` may be absent. The two are not compared with each other;
// draft_with goes by `clean` alone.
Expected<ValidateVerdict, std::string> read_validate_verdict(std::string_view body) {
  const Json object = TRY(object_of(body));
  auto clean = object.find("clean");
  if (clean == object.end()) return std::unexpected(missing("clean"));
  if (!clean->is_boolean()) return std::unexpected(wrong("clean", "a boolean"));
  return ValidateVerdict{.clean = clean->get<bool>(),
                         .violations = TRY(list_of<FirewallViolation>(object, "violations", false, read_violation))};
}

// A 200 whose body cannot be read is still an error. For 401, 403, 422 and 503 the sentence ends
// in a detail taken from the body; 404 has a fixed text, and other statuses give just the number.
Expected<DraftGroundingResponse, IpcError> parse_draft_grounding(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 200: {
      auto bundle = read_draft_grounding(body);
      if (!bundle) return std::unexpected(IpcError::runtime("malformed draft grounding: " + bundle.error()));
      return std::move(*bundle);
    }
    case 401: return std::unexpected(IpcError::runtime("authentication required: " + edge_scan::extract_detail(body)));
    case 403: return std::unexpected(IpcError::runtime("writing pack required: " + edge_scan::extract_detail(body)));
    case 404: return std::unexpected(IpcError::runtime("tenant not found"));
    case 422: return std::unexpected(IpcError::runtime("invalid request: " + edge_scan::extract_detail(body)));
    case 503: return std::unexpected(IpcError::runtime("writing unavailable: " + edge_scan::extract_detail(body)));
    default: return std::unexpected(status_error(status));
  }
}

// Has no case of its own for 404 or 422, so both fall to the plain status sentence, unlike in
// parse_draft_grounding.
Expected<ValidateVerdict, IpcError> parse_validate(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 200: {
      auto verdict = read_validate_verdict(body);
      if (!verdict) return std::unexpected(IpcError::runtime("malformed validate verdict: " + verdict.error()));
      return std::move(*verdict);
    }
    case 401: return std::unexpected(IpcError::runtime("authentication required: " + edge_scan::extract_detail(body)));
    case 403: return std::unexpected(IpcError::runtime("writing pack required: " + edge_scan::extract_detail(body)));
    case 503: return std::unexpected(IpcError::runtime("writing unavailable: " + edge_scan::extract_detail(body)));
    default: return std::unexpected(status_error(status));
  }
}

// An unset option leaves its key out instead of sending null.
Json draft_grounding_body(std::string_view brief, const std::optional<std::string>& series,
                          const std::optional<std::string>& language) {
  Json body = Json::object();
  body["brief"] = std::string(brief);
  if (series) body["series"] = *series;
  if (language) body["language"] = *language;
  return body;
}

// Runs in three stages: clear pending scans, draft and rewrite, then validate. Errors from
// fetching, scanning, the first draft or validation end the call; a failed rewrite does not.
Expected<WritingMaxDraft, IpcError> draft_with(const DraftSteps& steps) {
  auto bundle = TRY(steps.fetch_grounding());
  bool refusal_forgiven = false;
  for (std::size_t pass = 0; !bundle.needs_edge_scan.empty(); ++pass) {
    // Three passes may scan; a fourth bundle that still lists units fails here.
    if (pass == kMaxScanRounds) return std::unexpected(IpcError::runtime(std::string(kScanDidNotConverge)));
    auto pairs = TRY(edge_scan::scan_units_on_max(edge_scan::ScanLease::unbounded(), bundle.needs_edge_scan,
                                                  steps.scan_unit));
    bool flagged = false;
    for (const auto& pair : pairs) flagged = flagged || pair.second == edge_scan::kFlagged;
    auto attested = steps.attest(pairs);
    const bool refused = !attested && attested.error().kind() == IpcError::Kind::EdgeAttestationRefused;
    // Applies once the runtime has accepted or refused the verdicts. A flagged unit is an error
    // here, whereas the sources answer returns it as a response with a reason.
    if ((attested || refused) && flagged) return std::unexpected(IpcError::runtime(std::string(kFlaggedContent)));
    if (!attested) {
      // Only the first refusal is forgiven in the whole loop, and any other failure ends the draft
      // at once. After a forgiven refusal the next bundle decides what is scanned again.
      if (!refused || refusal_forgiven) return std::unexpected(std::move(attested).error());
      refusal_forgiven = true;
    }
    // Replaces the prompts as well as the unit list, so drafting uses the bundle from the last
    // fetch.
    bundle = TRY(steps.fetch_grounding());
  }

  WritingMaxDraft out;
  // These four are filled before the reason is looked at, so a reply without a draft still carries
  // them.
  out.firewall = bundle.firewall;
  out.sample_count = bundle.sample_count;
  out.language = bundle.language;
  out.series = bundle.series;
  if (bundle.reason) {
    // Nothing was drafted, so nothing is cited and no voice is shown.
    out.provider = "none";
    out.reason = bundle.reason;
    return out;
  }
  out.citations = bundle.citations;
  out.voice_markers = bundle.voice_markers;

  // There is no text to fall back on yet, so a failure of this call ends the draft.
  auto generated = TRY(steps.draft(bundle.gen_system, bundle.gen_user));
  const std::string first_draft = trimmed(generated.text);
  if (first_draft.empty()) return std::unexpected(IpcError::runtime("the model returned an empty draft"));

  // The first draft stands until a rewrite replaces it, and fell_back is cleared only by a rewrite
  // that is not blank.
  std::string final_text = first_draft;
  bool fell_back = true;
  const std::string rewrite = "## Draft to rewrite\n" + first_draft +
                              "\n\nRewrite the piece now, in this author's voice, obeying the firewall.";
  // An error and a blank reply are treated alike: the error is dropped and the first draft is
  // kept.
  if (auto humanized = steps.draft(bundle.humanizer_system, rewrite)) {
    std::string text = trimmed(humanized->text);
    if (!text.empty()) {
      final_text = std::move(text);
      fell_back = false;
    }
  }

  // Checks the text that will be returned, whether rewritten or not. If the call itself fails, the
  // error is returned and the draft is lost.
  auto verdict = TRY(steps.validate(final_text));
  // A violation outranks a missing rewrite: when the rewrite failed and the verdict is not clean,
  // the reason is "firewall_violation". The draft text is returned in both cases.
  if (!verdict.clean) {
    out.degraded = true;
    out.reason = "firewall_violation";
  } else if (fell_back) {
    out.degraded = true;
    out.reason = "humanizer_unavailable";
  }
  out.draft_text = std::move(final_text);
  // The canvas reads "claude-max" as "drafted on the member's own subscription", whichever served it.
  out.provider = "claude-max";
  out.violations = std::move(verdict.violations);
  return out;
}

namespace {

Expected<WritingMaxDraft, IpcError> draft_on_max_blocking(const AppHandle& app, const std::string& scope_id,
                                                         const std::string& brief,
                                                         const std::optional<std::string>& series,
                                                         const std::optional<std::string>& language) {
  const router_invoke::RunAuthorizer authorizer =
      router_invoke::machine_subscription_authorizer_for_run(app, scope_id, false);
  const std::string base = TRY(retrieval::runtime_base());
  const ModelRoutes routes(app.context());
  const auto& services = routes.services;
  // Built once and posted on every fetch, so each round asks for the same brief, series and
  // language.
  const Json grounding_body = draft_grounding_body(brief, series, language);

  // The lambdas hold references to locals and parameters of this function; draft_with finishes
  // with them before it returns.
  DraftSteps steps;
  steps.fetch_grounding = [&]() -> Expected<DraftGroundingResponse, IpcError> {
    std::string bearer = TRY(bearer_for(scope_id));
    auto reply = post(base + "/writing/draft-grounding", bearer, grounding_body);
    // Wiped before the reply is examined, so the success and failure paths both pass through it.
    runtime::wipe(bearer);
    if (!reply) return std::unexpected(std::move(reply).error());
    return parse_draft_grounding(reply->status, reply->body);
  };
  // scan_unit_on_max chooses the excerpts to scan, and the inner callback sends one excerpt to the
  // model under the scope and authorizer of this draft.
  steps.scan_unit = [&](std::string_view text) {
    return edge_scan::scan_unit_on_max(text, [&](std::string_view excerpt) {
      return edge_scan::scan_on_max(services, scope_id, excerpt, authorizer);
    });
  };
  steps.attest = [&](const std::vector<edge_scan::ContentVerdict>& pairs) -> Expected<std::uint32_t, IpcError> {
    std::string bearer = TRY(bearer_for(scope_id));
    auto count = edge_scan::run_attest_scan_call(base, kAttestPath, bearer, std::nullopt, pairs);
    runtime::wipe(bearer);
    return count;
  };
  // Serves both the first draft and the rewrite, which differ only in the prompts passed in.
  steps.draft = [&](std::string_view system, std::string_view user) {
    auto request = router_invoke::judgment_request(scope_id);
    request.system = std::string(system);
    request.user = std::string(user);
    return router_invoke::route_text_own_subscriptions(services, request, authorizer);
  };
  steps.validate = [&](std::string_view text) -> Expected<ValidateVerdict, IpcError> {
    std::string bearer = TRY(bearer_for(scope_id));
    Json body = Json::object();
    body["draft_text"] = std::string(text);
    auto reply = post(base + "/writing/validate", bearer, body);
    runtime::wipe(bearer);
    if (!reply) return std::unexpected(std::move(reply).error());
    return parse_validate(reply->status, reply->body);
  };
  return draft_with(steps);
}

}  // namespace

// Refusals are returned as already finished results, so no worker is taken for a scope that cannot
// be drafted in.
Async<Expected<WritingMaxDraft, IpcError>> writing_draft_on_max(AppHandle& app, std::string scope_id, std::string brief,
                                                                std::optional<std::string> series,
                                                                std::optional<std::string> language,
                                                                std::string scope_type) {
  using Answer = Expected<WritingMaxDraft, IpcError>;
  if (scope_type == "company")
    return Async<Answer>::ready(std::unexpected(IpcError::sentence(IpcError::Kind::Runtime,
        "Writing drafts on Claude Max are for your personal scope only. Client (company) writing uses the hosted "
        "API-key path.")));
  // Either the type or the id is enough, so the id "master" is refused even when it comes with
  // another type.
  if (scope_type == "master" || scope_id == "master")
    return Async<Answer>::ready(std::unexpected(IpcError::sentence(IpcError::Kind::Runtime,
        "Penwick drafts in your personal or writing scope. Master is a cross-scope view without its own writing "
        "corpus \u2014 open Writing from your personal or writing brain and try again.")));
  // Comes last because it moves scope_id away; from here on only the resolved scope may be used.
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<Answer>::ready(std::unexpected(scope.error()));
  // The strings are moved into the task because it may run after this function has returned; app
  // is captured by reference and has to outlive it.
  return run_blocking("writing draft", [&app, scope = std::move(*scope), brief = std::move(brief),
                                        series = std::move(series), language = std::move(language)] {
    return draft_on_max_blocking(app, scope, brief, series, language);
  });
}

void declare_writing_commands(CommandTable& table) {
  // The names follow the order of the function's parameters after app, so a change to one list
  // needs the same change in the other.
  table.add("writing_draft_on_max", &writing_draft_on_max,
            {"scope_id", "brief", "series", "language", "scope_type"})
      .owner(11)
      .doc(" A draft in the member's own voice from their writing corpus, written on their own subscriptions;\n"
           " `provider` \"none\" with the runtime's `reason` when there is nothing to draft from.");
}

}  // namespace velmoria::commands::writing
