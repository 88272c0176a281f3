/*
 * Reads ranked priorities and goals from the runtime, and writes or deletes goals and per-item
 * overrides. The commands check their arguments first and hand the network work to run_blocking.
 * The personal ones look up the cached credential there and go through send_personal, which adds
 * the bearer and lets personal_priority_response sort out failures; the reading commands then
 * decode the body. The company fetch has its own path, with a bearer and no personal credential.
 * The override commands differ in building their whole URL before the hand-over, so a base URL
 * failure is reported ahead of bad arguments. No results are kept between calls.
 */
#include "commands/priorities/priority_commands.h"

#include <cmath>

#include <fmt/format.h>

#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/refusals.h"
#include "runtime/unread_body.h"

namespace velmoria::commands::home {

namespace {

// One text for every way an id can fail, used by both the set and the clear command: valid_goal_id
// gives only yes or no.
constexpr std::string_view kInvalidGoalId = "goal_id must be 1-128 chars of [A-Za-z0-9._:-], not all dots";

IpcError invalid_scope() { return IpcError::runtime("invalid scope id"); }

// The reply's body decoded by `read`, or "<label> response malformed: Failed to read JSON: …" with
// the reader's message (where a syntax error is); a body the call's time limit ended reads as
// "<label> response malformed: " and the time-out text itself.
template <class T, class Read>
Expected<T, IpcError> decoded(const Reply& reply, std::string_view label, Read read) {
  // Adds the common prefix, so a failed goals read comes out as "goals list response malformed:
  // Failed to read JSON: " and the reason.
  auto fail = [&](std::string_view why) {
    return IpcError::runtime(fmt::format("{} response malformed: Failed to read JSON: {}", label, why));
  };
  // This test must come before the plain `broken` one, which would otherwise catch a timed-out
  // body and report it as a JSON failure.
  if (reply.broken && reply.timed_out)
    return std::unexpected(IpcError::runtime(fmt::format("{} response malformed: {}", label, reply.broken_reason)));
  if (reply.broken) return std::unexpected(fail(reply.broken_reason));
  // A reply over the cap is refused without trying to parse whatever part of it is held.
  if (reply.over_cap) return std::unexpected(fail("the reply is longer than allowed"));
  auto value = read(reply.body);
  if (!value) return std::unexpected(fail(runtime::wire_reason(reply.body, value.error())));
  return T{std::move(*value)};
}

// One personal-plane call: credential (when found), base URL, bearer, then the request.
struct PersonalCall {
  // Selects the bearer in send_personal; it is not itself written into the URL or the body there.
  std::string scope_id;
  std::string method;
  std::string url;  // complete
  // Left empty by the GET and DELETE calls, in which case no JSON body is set on the request.
  std::optional<Json> body;
};

// A missing credential does not stop the call: the header is left out and the runtime decides.
// `label` only names the operation in error texts.
Expected<Reply, IpcError> send_personal(const PersonalCall& call, const std::optional<std::string>& credential,
                                        std::string_view label) {
  auto bearer = TRY(priority_bearer(call.scope_id));
  auto request = home_request(call.method, call.url, bearer);
  // The token is cleared as soon as the request has been built from it. The wipe has to stay after
  // home_request, and no return may slip in between the two, or the token would stay in memory.
  runtime::wipe(bearer);
  if (credential) request.set_header(runtime::kPersonalCredentialHeader, *credential);
  if (call.body) request.json_body(*call.body);
  return personal_priority_response(exchange(request), label);
}

// Plain joining with no slash added or dropped, so each path passed in starts with its own.
std::string personal_url(std::string_view base, std::string_view path) { return std::string(base) + std::string(path); }

// Called only inside the blocking part of the commands, so a request refused for its arguments
// never looks up a credential.
std::optional<std::string> credential_for(std::string_view scope_id) {
  return auth::cached_personal_credential_for(scope_id);
}

// `base` with every trailing "/" removed, then the override route of `item_id` after its check.
Expected<std::string, IpcError> override_url(std::string_view base, std::string_view item_id) {
  while (base.ends_with('/')) base.remove_suffix(1);
  // Only the verdict of the check is used; the id itself goes into the path unescaped, so the
  // check must come before the formatting. `base` is a view passed by value, so cutting its
  // slashes leaves the caller's string alone: a base ending in "//" loses both.
  TRY(auth::runtime_path_segment("priority item id", item_id));
  return fmt::format("{}/personal/priorities/override/{}", base, item_id);
}

}  // namespace

// Sorts an exchange into three outcomes: no reply becomes a transport error, a status below 400 is
// handed on, and 400 or above becomes an error. The `broken` and `over_cap` flags of a reply that
// is handed on are not judged here; `decoded` does that for the commands that read the body.
Expected<Reply, IpcError> personal_priority_response(Expected<Reply, std::string> outcome, std::string_view label) {
  if (!outcome) return std::unexpected(IpcError::runtime(fmt::format("{} transport: {}", label, outcome.error())));
  if (outcome->status < 400) return std::move(*outcome);
  // The status, headers and body are repacked because the personal-access reader takes an
  // HttpResponse and not a Reply.
  runtime::HttpResponse reply;
  reply.status = outcome->status;
  reply.headers = outcome->headers;
  // The personal-access reader bounds its own reading; the refusal's quote is bounded below.
  reply.body = outcome->over_cap ? std::string{} : outcome->body;
  // A recognised access failure keeps its typed form, so callers can tell it from other errors.
  // Anything else falls through to a plain sentence such as "goal set returned 409: " followed by
  // the quoted refusal.
  auto read = runtime::read_personal_access_error(outcome->status, reply);
  if (auto* failure = std::get_if<PersonalAccessFailure>(&read)) return std::unexpected(IpcError::personal_access(*failure));
  return std::unexpected(
      IpcError::runtime(fmt::format("{} returned {}: {}", label, outcome->status, quoted_refusal(*outcome))));
}

// The limit counts bytes: 128 pass this test and 129 do not. The goal commands append the id to
// the URL unescaped, so they must call this first.
bool valid_goal_id(std::string_view id) {
  if (id.size() > 128) return false;
  return auth::runtime_path_segment("goal id", id).has_value();
}

std::string debug_quoted(std::string_view value) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < value.size();) {
    const auto unit = text::decode_utf8_at(value, pos);
    const char32_t c = unit.code_point;
    if (!unit.valid) out += "\\u{fffd}";
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == 0) out += "\\0";
    else if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0xfeff ||
             (c >= 0x200b && c <= 0x200f))
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else out.append(value.substr(pos, unit.length));
    // Moves on by the whole decoded unit, so a multi-byte character is copied once and not split.
    pos += unit.length;
  }
  out += "\"";
  return out;
}

// Only the scope id is checked before the request; the weights and the half-life get no range
// check here.
Async<Expected<PersonalPrioritiesResponse, IpcError>> personal_priorities_fetch(std::string scope_id,
                                                                                std::optional<Json> scope_weights,
                                                                                std::optional<double> half_life_days,
                                                                                State<auth::ActiveTenant>) {
  using R = Expected<PersonalPrioritiesResponse, IpcError>;
  if (!auth::valid_scope_id(scope_id)) return Async<R>::ready(std::unexpected(invalid_scope()));
  return run_blocking("personal priorities fetch", [scope_id = std::move(scope_id), scope_weights = std::move(scope_weights),
                                                    half_life_days]() -> R {
    const auto credential = credential_for(scope_id);
    auto base = TRY(base_url());
    // Starting from an object means that with neither option given the POST still carries {}. A
    // null `scope_weights` is treated like a missing one.
    Json body = Json::object();
    // Forwarded as the interface sent it: the runtime owns its shape.
    if (scope_weights && !scope_weights->is_null()) body["scope_weights"] = *scope_weights;
    if (half_life_days) body["half_life_days"] = *half_life_days;
    auto reply = TRY(send_personal({scope_id, "POST", personal_url(base, "/personal/priorities"), std::move(body)},
                                   credential, "priorities"));
    auto read = TRY(decoded<PrioritiesResponse>(reply, "priorities", read_priorities_response));
    // The reader yields the base type. Assigning through a base reference fills just that part,
    // and whatever the derived type adds keeps its initial value.
    PersonalPrioritiesResponse out;
    static_cast<PrioritiesResponse&>(out) = std::move(read);
    return out;
  });
}

// Does not use send_personal, so a refusal here is always a plain sentence: even a 403 is not
// turned into a personal-access error.
Async<Expected<MasterPrioritiesResponse, IpcError>> master_priorities_fetch(std::string scope_id) {
  using R = Expected<MasterPrioritiesResponse, IpcError>;
  if (!auth::valid_scope_id(scope_id)) return Async<R>::ready(std::unexpected(invalid_scope()));
  return run_blocking("master priorities fetch", [scope_id = std::move(scope_id)]() -> R {
    auto bearer = TRY(priority_bearer(scope_id));
    auto base = base_url();
    if (!base) {
      // The bearer is already held at this point, so the failure is handled by hand: a TRY on the
      // base URL would return without wiping it.
      runtime::wipe(bearer);
      return std::unexpected(std::move(base).error());
    }
    // Company data is never sealed under a member's key: the bearer alone, no personal credential.
    auto request = home_request("GET", *base + "/master/priorities", bearer);
    runtime::wipe(bearer);
    auto reply = exchange(request);
    if (!reply) return std::unexpected(IpcError::runtime(fmt::format("master priorities transport: {}", reply.error())));
    // The same limit as in personal_priority_response: statuses below 400 go on to the decoder,
    // which refuses a body that is not the expected record.
    if (reply->status >= 400)
      return std::unexpected(IpcError::runtime(
          fmt::format("master priorities returned {}: {}", reply->status, quoted_refusal(*reply))));
    auto read = TRY(decoded<PrioritiesResponse>(*reply, "master priorities", read_priorities_response));
    MasterPrioritiesResponse out;
    static_cast<PrioritiesResponse&>(out) = std::move(read);
    return out;
  });
}

Async<Expected<PersonalGoalsResponse, IpcError>> personal_priority_goals_list(std::string scope_id,
                                                                              State<auth::ActiveTenant>) {
  using R = Expected<PersonalGoalsResponse, IpcError>;
  if (!auth::valid_scope_id(scope_id)) return Async<R>::ready(std::unexpected(invalid_scope()));
  return run_blocking("personal priority goals list", [scope_id = std::move(scope_id)]() -> R {
    const auto credential = credential_for(scope_id);
    auto base = TRY(base_url());
    auto reply = TRY(send_personal({scope_id, "GET", personal_url(base, "/personal/priorities/goals"), std::nullopt},
                                   credential, "goals list"));
    // Needs no wrapping step like the two priorities reads: the decoded value, or its error, is
    // already the command's answer.
    return decoded<PersonalGoalsResponse>(reply, "goals list", read_goals_response);
  });
}

// The checks run in the order id, label, terms, weight, scope id, and the first failure is the one
// reported. The request body is built from the trimmed values, not from the raw arguments.
Async<Expected<std::monostate, IpcError>> personal_priority_goal_set(std::string scope_id, std::string goal_id,
                                                                     std::string label, std::vector<std::string> terms,
                                                                     std::optional<std::string> scope, double weight,
                                                                     bool active, State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  auto refuse = [](std::string_view m) { return Async<R>::ready(std::unexpected(IpcError::runtime(std::string(m)))); };
  if (!valid_goal_id(goal_id)) return refuse(kInvalidGoalId);
  const std::string trimmed_label(text::trim_unicode_whitespace(label));
  if (trimmed_label.empty()) return refuse("goal label must be non-empty");
  // Blank terms are dropped and not refused: " tax " and "" together give ["tax"]. Only a list
  // with nothing left fails. Repeated terms are kept.
  Json clean_terms = Json::array();
  for (const auto& term : terms) {
    const auto trimmed = text::trim_unicode_whitespace(term);
    if (!trimmed.empty()) clean_terms.push_back(std::string(trimmed));
  }
  if (clean_terms.empty()) return refuse("a goal needs at least one non-empty term");
  // JSON has no way to write NaN or infinity, so such a weight could not be sent as a number. Zero
  // and negative weights pass.
  if (!std::isfinite(weight)) return refuse("goal weight must be a finite number");
  // A missing lane and a blank one are treated alike: the body then has no `scope` member. This
  // lane is separate from `scope_id`, which selects the credential and the bearer.
  std::optional<std::string> lane;
  if (scope) {
    const auto trimmed = text::trim_unicode_whitespace(*scope);
    if (!trimmed.empty()) lane = std::string(trimmed);
  }
  if (!auth::valid_scope_id(scope_id)) return refuse("invalid scope id");
  Json body = Json::object();
  body["label"] = trimmed_label;
  body["terms"] = std::move(clean_terms);
  if (lane) body["scope"] = *lane;
  body["weight"] = weight;
  body["active"] = active;
  return run_blocking("personal priority goal set",
                      [scope_id = std::move(scope_id), goal_id = std::move(goal_id), body = std::move(body)]() -> R {
                        const auto credential = credential_for(scope_id);
                        auto base = TRY(base_url());
                        // The reply's content is dropped, so success means only that a status
                        // below 400 came back; the body is not decoded.
                        TRY(send_personal(
                            {scope_id, "PUT", personal_url(base, "/personal/priorities/goals/" + goal_id), body},
                            credential, "goal set"));
                        return std::monostate{};
                      });
}

// The goal id is judged before the scope id, as in the set command, so the same bad input gets the
// same message from both.
Async<Expected<std::monostate, IpcError>> personal_priority_goal_clear(std::string scope_id, std::string goal_id,
                                                                       State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  if (!valid_goal_id(goal_id)) return Async<R>::ready(std::unexpected(IpcError::runtime(std::string(kInvalidGoalId))));
  if (!auth::valid_scope_id(scope_id)) return Async<R>::ready(std::unexpected(invalid_scope()));
  return run_blocking("personal priority goal clear",
                      [scope_id = std::move(scope_id), goal_id = std::move(goal_id)]() -> R {
                        const auto credential = credential_for(scope_id);
                        auto base = TRY(base_url());
                        TRY(send_personal(
                            {scope_id, "DELETE", personal_url(base, "/personal/priorities/goals/" + goal_id), std::nullopt},
                            credential, "goal clear"));
                        return std::monostate{};
                      });
}

Async<Expected<std::monostate, IpcError>> personal_priority_override_set(std::string scope_id, std::string item_id,
                                                                         std::string action,
                                                                         std::optional<double> delta,
                                                                         State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  // The base URL comes first here, before any argument is looked at.
  auto base = base_url();
  if (!base) return Async<R>::ready(std::unexpected(std::move(base).error()));
  // The item id is judged inside override_url, so a bad id is reported ahead of a bad action or
  // scope.
  auto url = override_url(*base, item_id);
  if (!url) return Async<R>::ready(std::unexpected(std::move(url).error()));
  // The comparison is exact, so "Pin" is refused. The rejected value is quoted through
  // debug_quoted, which keeps line breaks and invisible characters from distorting the message.
  if (action != "pin" && action != "snooze" && action != "bump")
    return Async<R>::ready(std::unexpected(
        IpcError::runtime(fmt::format("action must be one of pin, snooze, bump: got {}", debug_quoted(action)))));
  if (!auth::valid_scope_id(scope_id)) return Async<R>::ready(std::unexpected(invalid_scope()));
  Json body = Json::object();
  body["action"] = action;
  // Sent when given, whichever action was chosen, and left out otherwise.
  if (delta) body["delta"] = *delta;
  // The URL is already complete, so unlike the goal commands the blocking part needs only the
  // credential before sending.
  return run_blocking("personal priority override set",
                      [scope_id = std::move(scope_id), url = std::move(*url), body = std::move(body)]() -> R {
                        const auto credential = credential_for(scope_id);
                        TRY(send_personal({scope_id, "PUT", url, body}, credential, "override set"));
                        return std::monostate{};
                      });
}

Async<Expected<std::monostate, IpcError>> personal_priority_override_clear(std::string scope_id, std::string item_id,
                                                                           State<auth::ActiveTenant>) {
  using R = Expected<std::monostate, IpcError>;
  // Keeps the order of the set command: base URL, item id, then scope.
  auto base = base_url();
  if (!base) return Async<R>::ready(std::unexpected(std::move(base).error()));
  auto url = override_url(*base, item_id);
  if (!url) return Async<R>::ready(std::unexpected(std::move(url).error()));
  if (!auth::valid_scope_id(scope_id)) return Async<R>::ready(std::unexpected(invalid_scope()));
  return run_blocking("personal priority override clear", [scope_id = std::move(scope_id), url = std::move(*url)]() -> R {
    const auto credential = credential_for(scope_id);
    TRY(send_personal({scope_id, "DELETE", url, std::nullopt}, credential, "override clear"));
    return std::monostate{};
  });
}

// Each list of names follows the parameter order of its function, without the State parameter.
// master_priorities_fetch takes no State, so its list covers its whole signature.
void declare_priority_commands(CommandTable& table) {
  table.add("personal_priority_goal_clear", &personal_priority_goal_clear, {"scope_id", "goal_id"})
      .owner(17)
      .doc(" Deletes one structured goal (DELETE /personal/priorities/goals/{goal_id}) with the personal credential;\n"
           " deleting a goal that is not there succeeds.");
  table.add("personal_priority_goal_set", &personal_priority_goal_set,
            {"scope_id", "goal_id", "label", "terms", "scope", "weight", "active"})
      .owner(17)
      .doc(" Creates or replaces one structured goal. An obviously bad goal (id outside the safe set, blank label,\n"
           " no non-blank term, a weight that is not finite) is refused before any request; the runtime's 422 and\n"
           " its 409 on the goal cap reach the member verbatim.");
  table.add("personal_priority_goals_list", &personal_priority_goals_list, {"scope_id"})
      .owner(17)
      .doc(" The member's structured goals, read with the personal credential, which never crosses back. Fails\n"
           " closed: the interface shows \"unavailable\", never made-up goals.");
  table.add("master_priorities_fetch", &master_priorities_fetch, {"scope_id"})
      .owner(17)
      .doc(" The ranked company priorities of one company scope, read with that scope's own bearer and no personal\n"
           " credential. Fails closed: the interface shows \"unavailable\" for that scope.");
  table.add("personal_priority_override_clear", &personal_priority_override_clear, {"scope_id", "item_id"})
      .owner(17)
      .doc(" Clears one item's override (un-pins or un-snoozes it), with the personal credential.");
  table.add("personal_priority_override_set", &personal_priority_override_set, {"scope_id", "item_id", "action", "delta"})
      .owner(17)
      .doc(" Pins, snoozes or bumps one ranked item (`action` \"pin\", \"snooze\" or \"bump\"), with the personal\n"
           " credential; the override is sealed under the member's key.");
  table.add("personal_priorities_fetch", &personal_priorities_fetch, {"scope_id", "scope_weights", "half_life_days"})
      .owner(17)
      .doc(" The member's ranked personal priorities from the credential-gated route; `scope_weights` and\n"
           " `half_life_days` are passed on unchanged. Fails closed: any failure is an error, never made-up data.");
}

}  // namespace velmoria::commands::home
