// The records the Claude account commands answer with. None of them carries a token or anything
// read from a slot's credential files; a slot's folder is shown only when a sign-in begins.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <variant>
#include <vector>

#include "core/record.h"

namespace velmoria::commands {

// Result of a live check for one account. The words for `status` are the ones
// `prompt_sign_in_verdict` returns. They are a different set from those in
// `ClaudeAccountView::status`, so the two fields must not be compared with each other.
struct ClaudeAccountStatus {
  std::string id;
  std::string status;

  VELMORIA_RECORD(ClaudeAccountStatus, " `claude_accounts_refresh` result — a live `claude auth status` probe.")
  static constexpr auto fields() {
    // Each entry ties a public name to a member and its description, so a new member needs an
    // entry here as well as a declaration above.
    return std::tuple{
        field("id", &ClaudeAccountStatus::id, " The account's id."),
        field("status", &ClaudeAccountStatus::status,
              " `logged_in` | `session_expired` | `unverified`. VMA-3931: `unverified`\n"
              " means the bounded probe could not reach a verdict inside its time\n"
              " budget — never treat it as either of the other two."),
    };
  }
  // Defaulted, so new members join the comparison without further work.
  bool operator==(const ClaudeAccountStatus&) const = default;
};

// One account as the panel lists it. `finalize_from_slot` returns such a row after a successful
// link, built from the registry entry, its position and the health store.
struct ClaudeAccountView {
  std::string id;
  std::string label;
  std::optional<std::string> email;
  // Tells which login the row stands for, while `is_default` tells its position.
  // `ensure_default_seated` makes both hold for one row by putting the ambient login first, but a
  // slot at position 0 would be default without being ambient.
  bool is_ambient = false;
  bool is_default = false;
  // Says whether a session is present in the slot, not whether it still works: a row can read
  // `linked` while a live check answers `session_expired`.
  std::string status;
  std::optional<std::string> drift_notice;

  VELMORIA_RECORD(ClaudeAccountView,
                  " Per-account row for the Connect panel. Carries the linked email + a status\n"
                  " badge, NEVER a token / config-dir secret.")
  static constexpr auto fields() {
    return std::tuple{
        field("id", &ClaudeAccountView::id, " Registry id of the account (`default` for the ambient login)."),
        field("label", &ClaudeAccountView::label, " The account's label."),
        field("email", &ClaudeAccountView::email, " Linked account email for display; `None` when not captured."),
        field("is_ambient", &ClaudeAccountView::is_ambient,
              " `true` for the ambient `~/.claude` login (config_dir = None)."),
        field("is_default", &ClaudeAccountView::is_default, " `true` for position 0 — the account the router tries first."),
        field("status", &ClaudeAccountView::status,
              " Cheap-derived status WITHOUT spawning the CLI: `linked` (an OAuth session\n"
              " is present in the slot) | `needs_login` (slot has no session yet). The\n"
              " live `logged_in` / `session_expired` distinction comes from the explicit\n"
              " `claude_accounts_refresh` (one `claude auth status` spawn, on demand).\n"
              " Rich `quota_limited` / rotation-depth observability is VMA-352's scope."),
        field("drift_notice", &ClaudeAccountView::drift_notice,
              " VMA-2219 — set for ONE list call after this slot's underlying login was\n"
              " observed to have changed under it (\"default login changed: X → Y\"). The\n"
              " registry has already self-healed to the live identity by the time this is\n"
              " returned; the notice exists so the change is VISIBLE rather than silent.\n"
              " `None` in the steady state."),
    };
  }
  bool operator==(const ClaudeAccountView&) const = default;
};

// Describes which workspaces an account is granted to, separate from the sign-in state that the
// view above shows.
struct ClaudeAccountGrantView {
  std::string id;
  std::string label;
  std::optional<std::string> email;
  std::vector<std::string> granted_workspaces;
  // Starts as false with an empty workspace list, so a row that was not filled in does not claim
  // access to everything.
  bool unrestricted = false;
  std::uint32_t grant_schema_version = 0;
  // Unsigned 64-bit, wider than the 32-bit schema version beside it, so code that copies it must
  // not narrow it.
  std::uint64_t grant_revision = 0;

  VELMORIA_RECORD(ClaudeAccountGrantView, "")
  static constexpr auto fields() {
    return std::tuple{
        field("id", &ClaudeAccountGrantView::id),
        field("label", &ClaudeAccountGrantView::label),
        field("email", &ClaudeAccountGrantView::email),
        field("granted_workspaces", &ClaudeAccountGrantView::granted_workspaces),
        field("unrestricted", &ClaudeAccountGrantView::unrestricted),
        field("grant_schema_version", &ClaudeAccountGrantView::grant_schema_version),
        field("grant_revision", &ClaudeAccountGrantView::grant_revision),
    };
  }
  bool operator==(const ClaudeAccountGrantView&) const = default;
};

// First answer of a sign-in, given while the user still has to finish in the browser. `login_id`
// is the handle for the later steps.
struct LoginBeginResponse {
  std::string login_id;
  // Callers have to handle the empty string: the login start waits a limited time for the address,
  // and the sign-in can still go on without it.
  std::string authorize_url;
  std::string config_dir;

  VELMORIA_RECORD(LoginBeginResponse,
                  " `login_begin` result. `authorize_url` is best-effort (empty if the child's\n"
                  " URL wasn't captured in time — the CLI's own browser-open still fires).")
  static constexpr auto fields() {
    return std::tuple{
        field("login_id", &LoginBeginResponse::login_id,
              " Opaque, one-use flow handle. It is intentionally not the reusable\n"
              " account slug, so a delayed poll cannot act on a later sign-in."),
        field("authorize_url", &LoginBeginResponse::authorize_url, " The sign-in address captured from the program's output; the empty string when it was not\n"
          " captured in time."),
        field("config_dir", &LoginBeginResponse::config_dir,
              " The slot's CLAUDE_CONFIG_DIR (shown so the user can see where it lives)."),
    };
  }
  bool operator==(const LoginBeginResponse&) const = default;
};

// `add` links a new slot and `reauth` repairs an existing one.
enum class PendingLoginMode { add, reauth };
// Where the sign-in stands now, as opposed to `LoginFlowResponse::Status`, which is the answer to
// one step. The word `cleanup_required` occurs in both, but the types do not convert into each
// other.
enum class PendingLoginPhase { preparing, awaiting_code, completing, cleanup_required };
// Reasons to ask again later; they travel with the `retryable` status and its delay. Two of them
// share their words with phases of a pending login but are separate values.
enum class LoginRetryableCode { preparing, completing, status_unavailable, status_unreadable, child_state_unavailable, state_changed };
// The sign-in itself is not reported as failed with these. For `routing_activation_failed`,
// `finalize_from_slot` has already saved the account, and just the health update after it went
// wrong, so a refresh is enough and no new login is needed.
enum class LoginAttentionCode { routing_activation_failed, durable_state_needs_refresh };
// Codes for the `failed` status. `finalize_from_slot` produces the last three: `duplicate_account`
// when another registry row holds the same login, `account_verification_failed` when an identity
// or grant check does not pass, and `registry_update_failed` when the registry cannot be locked,
// loaded or saved.
enum class LoginFailureCode {
  session_not_found,
  child_exited,
  manual_completion_rejected,
  duplicate_account,
  account_verification_failed,
  registry_update_failed
};
// Kept apart from the failure codes because these go with `cleanup_required`, where the child or
// the sign-out still needs dealing with.
enum class LoginCleanupCode { child_stop_failed, sign_out_unverified };

// Lets a panel that was closed or reloaded pick up a sign-in already under way, since it holds the
// handle, the phase and the first answer. The defaults describe a flow at its start: `preparing`,
// with no begin answer.
struct PendingLoginView {
  std::string login_id;
  PendingLoginMode mode = PendingLoginMode::add;
  PendingLoginPhase phase = PendingLoginPhase::preparing;
  // Check this before use; a flow that is still preparing has no address or folder to show.
  std::optional<LoginBeginResponse> begin;

  VELMORIA_RECORD(PendingLoginView,
                  " At most one view exists because `PendingLogins` enforces one global native\n"
                  " OAuth child. `begin` is unavailable only while the child is still preparing.")
  static constexpr auto fields() {
    return std::tuple{
        field("login_id", &PendingLoginView::login_id, " The flow's handle, as `claude_accounts_login_begin` or `claude_accounts_reauth_begin` answered\n"
          " it."),
        field("mode", &PendingLoginView::mode),
        field("phase", &PendingLoginView::phase),
        field("begin", &PendingLoginView::begin, " The begin answer of the flow, so that a panel can adopt it; null while the phase is `preparing`."),
    };
  }
  bool operator==(const PendingLoginView&) const = default;
};

// One step of the sign-in state machine, tagged by `status`.
struct LoginFlowResponse {
  // A new status also needs an entry in `kStatuses`, a case in the writer and the reader, a schema
  // variant and, by the pattern here, a factory below.
  enum class Status { pending, retryable, linked, linked_needs_attention, failed, cleanup_required };
  using Code = std::variant<std::monostate, LoginRetryableCode, LoginAttentionCode, LoginFailureCode, LoginCleanupCode>;
  // Milliseconds, so a caller is asked to wait two seconds before the next try. The `retryable`
  // factory is what puts it into an answer.
  static constexpr std::uint64_t kRetryAfterMs = 2000;

  Status status = Status::pending;
  // Starts as `monostate`, meaning no code, and stays so for `pending` and `linked`. For the other
  // statuses the enum held here has to fit the status, because the reader parses the code with
  // that status's enum.
  Code code;
  std::string message;
  // Meaningful for `retryable`; the other factories leave it at 0 and the writer does not emit it
  // for them.
  std::uint64_t retry_after_ms = 0;
  std::optional<ClaudeAccountView> account;

  // Empty braces take the member defaults: status `pending`, no code, empty message, delay 0 and
  // no account.
  static LoginFlowResponse pending() { return {}; }
  // The braces here and below fill the members by position: status, code, message, delay, account.
  // Reordering the members would silently or noisily break these lines, so change both together.
  static LoginFlowResponse retryable(LoginRetryableCode c) { return {Status::retryable, c, {}, kRetryAfterMs, {}}; }
  // Takes a view and not an optional, so an answer built here has the account that the reader
  // insists on for `linked`.
  static LoginFlowResponse linked(ClaudeAccountView a) { return {Status::linked, {}, {}, 0, std::move(a)}; }
  // The account may be empty here, for when the link stands but its row could not be produced.
  static LoginFlowResponse attention(LoginAttentionCode c, std::string m, std::optional<ClaudeAccountView> a) {
    return {Status::linked_needs_attention, c, std::move(m), 0, std::move(a)};
  }
  // The parameter type ties the code to the status: a cleanup or retryable code does not compile
  // here.
  static LoginFlowResponse failed(LoginFailureCode c, std::string m) { return {Status::failed, c, std::move(m), 0, {}}; }
  static LoginFlowResponse cleanup(LoginCleanupCode c, std::string m) {
    return {Status::cleanup_required, c, std::move(m), 0, {}};
  }
  // Compares all members, including those the writer leaves out. A `pending` answer with a message
  // set by hand would therefore not equal itself after a trip through JSON.
  bool operator==(const LoginFlowResponse&) const = default;
};

}  // namespace velmoria::commands

namespace velmoria {

// Gives the enum its public name, its description and the text of each value. The traits for the
// other enums below follow the same pattern.
template <>
struct EnumTraits<commands::PendingLoginMode> {
  static constexpr std::string_view name = "PendingLoginMode";
  static constexpr std::string_view docs =
      " Whether a pending login is adding a new rotation slot or repairing one that\n"
      " already exists. Stored with the native session so an eligible panel can\n"
      " adopt the exact flow after navigation/remount.";
  // `current()` is evaluated inside this body, so it reports this place in the header and not the
  // caller's. That is why each traits type has its own copy.
  static constexpr std::source_location where() { return std::source_location::current(); }
  using E = commands::PendingLoginMode;
  // The array size is deduced from the entries, so a new enumerator compiles without one; it has
  // to be added here by hand.
  static constexpr std::array variants = {EnumVariant<E>{E::add, "add"}, EnumVariant<E>{E::reauth, "reauth"}};
};

template <>
struct EnumTraits<commands::PendingLoginPhase> {
  static constexpr std::string_view name = "PendingLoginPhase";
  static constexpr std::string_view docs = " Honest lifecycle state exposed by `claude_accounts_pending_login`.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using E = commands::PendingLoginPhase;
  static constexpr std::array variants = {
      EnumVariant<E>{E::preparing, "preparing"}, EnumVariant<E>{E::awaiting_code, "awaiting_code"},
      EnumVariant<E>{E::completing, "completing"}, EnumVariant<E>{E::cleanup_required, "cleanup_required"}};
};

template <>
struct EnumTraits<commands::LoginRetryableCode> {
  static constexpr std::string_view name = "LoginRetryableCode";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using E = commands::LoginRetryableCode;
  // "preparing" and "completing" also appear among the phases above. The texts do not clash,
  // because each enum keeps its own table.
  static constexpr std::array variants = {
      EnumVariant<E>{E::preparing, "preparing"},
      EnumVariant<E>{E::completing, "completing"},
      EnumVariant<E>{E::status_unavailable, "status_unavailable"},
      EnumVariant<E>{E::status_unreadable, "status_unreadable"},
      EnumVariant<E>{E::child_state_unavailable, "child_state_unavailable"},
      EnumVariant<E>{E::state_changed, "state_changed"}};
};

template <>
struct EnumTraits<commands::LoginAttentionCode> {
  static constexpr std::string_view name = "LoginAttentionCode";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using E = commands::LoginAttentionCode;
  // The texts repeat the enumerator names letter for letter, as in the other tables, so a rename
  // has to be made in both places.
  static constexpr std::array variants = {
      EnumVariant<E>{E::routing_activation_failed, "routing_activation_failed"},
      EnumVariant<E>{E::durable_state_needs_refresh, "durable_state_needs_refresh"}};
};

template <>
struct EnumTraits<commands::LoginFailureCode> {
  static constexpr std::string_view name = "LoginFailureCode";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using E = commands::LoginFailureCode;
  static constexpr std::array variants = {
      EnumVariant<E>{E::session_not_found, "session_not_found"},
      EnumVariant<E>{E::child_exited, "child_exited"},
      EnumVariant<E>{E::manual_completion_rejected, "manual_completion_rejected"},
      EnumVariant<E>{E::duplicate_account, "duplicate_account"},
      EnumVariant<E>{E::account_verification_failed, "account_verification_failed"},
      EnumVariant<E>{E::registry_update_failed, "registry_update_failed"}};
};

template <>
struct EnumTraits<commands::LoginCleanupCode> {
  static constexpr std::string_view name = "LoginCleanupCode";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using E = commands::LoginCleanupCode;
  static constexpr std::array variants = {EnumVariant<E>{E::child_stop_failed, "child_stop_failed"},
                                          EnumVariant<E>{E::sign_out_unverified, "sign_out_unverified"}};
};

// Written by hand because the set of fields changes with the status, unlike the records above with
// their fixed field lists. The specialization has to be declared before the codec is first used
// for this type, so it sits in the header while the bodies live in the source file.
template <>
struct JsonCodec<commands::LoginFlowResponse> {
  // Reports bad input as an error value, whereas `write` has no failure result.
  static JsonResult<commands::LoginFlowResponse> read(const Json& j);
  static Json write(const commands::LoginFlowResponse& v);
};

}  // namespace velmoria

namespace velmoria::schema {
// Declared here for the same reason as the codec. The description has to match what the codec
// writes and accepts, status by status.
template <>
struct SchemaType<commands::LoginFlowResponse> {
  static TypeDescription describe(TypeRegistry& registry);
};
}  // namespace velmoria::schema
