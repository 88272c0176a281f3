// The records of document sync as they cross between the runtime and the interface: the ingestion
// rules of a source, the authoritative run's acknowledgement and status, and the per-source sync
// state and bootstrap result. Each has its strict wire reader (unknown keys skipped; a repeated,
// missing or mistyped known key, or a state outside its vocabulary, refused). Answers carry every
// field, null for an absent optional value, except an absent `folder_ids`, which stays absent.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/connectors/connector_records.h"
#include "core/record.h"

namespace velmoria::commands::connectors {

// ---- ingestion rules ----------------------------------------------------------------------------

struct ConnectorIngestionRules {
  // This record travels both ways: it is read from the runtime's reply and written back whole as
  // the body of a rules change, so a member dropped here would also be lost from the write.
  std::string source;
  bool smart_defaults_enabled = false;
  std::vector<std::string> extra_allow;
  std::vector<std::string> extra_block;
  // The zeros of this and the next member are only starting values. The wire table requires both
  // keys, so a zero in a record read from a reply was sent by the runtime.
  std::int64_t since_days = 0;
  std::int64_t max_items_per_sync = 0;
  std::string target_layer;
  // None is written out as null, while a folder_ids of none is left out altogether.
  std::optional<std::string> owner_user_id;
  // Absent and [] differ: [] clears the source's folder scope at the runtime.
  std::optional<std::vector<std::string>> folder_ids;
  VELMORIA_RECORD(ConnectorIngestionRules,
                  " One source's ingestion rules, as the runtime stores them. `folder_ids` is passed back\n"
                  " untouched: leaving it out keeps the folder scope, an empty list clears it.")
  static constexpr auto fields() {
    using C = ConnectorIngestionRules;
    // folder_ids is the only entry made with optional_field, which leaves the key out when there
    // is no value. With plain field it would be written as null, and the page and the runtime
    // could no longer see it as absent.
    return std::tuple{field("source", &C::source),
                      field("smart_defaults_enabled", &C::smart_defaults_enabled),
                      field("extra_allow", &C::extra_allow),
                      field("extra_block", &C::extra_block),
                      field("since_days", &C::since_days),
                      field("max_items_per_sync", &C::max_items_per_sync),
                      field("target_layer", &C::target_layer),
                      field("owner_user_id", &C::owner_user_id),
                      optional_field("folder_ids", &C::folder_ids)};
  }
  // The table for reading replies is separate from fields(), which describes the record on the
  // interface's side. A new member needs an entry in both, or it is read but not passed on, or
  // passed on with only its initial value.
  static const WireFields<ConnectorIngestionRules>& wire();
};

// ---- authoritative runs -------------------------------------------------------------------------

enum class ConnectorDocumentSyncJobState { Queued, Running, Succeeded, Failed, Superseded, Canceled };

// queued and running: the only states a fresh acknowledgement may carry.
bool is_live_job_state(ConnectorDocumentSyncJobState state);

// One entry of the accounts list in ConnectorDocumentSyncEnqueue, with a run of its own. The run
// id is required, while the three account details may be absent, so code that follows runs should
// key on run_id.
struct ConnectorDocumentSyncAccountEnqueue {
  std::optional<std::string> account_id;
  std::optional<std::string> account_label;
  // Three answers are possible: true, false and not told. Testing the optional itself asks only
  // whether the runtime said anything.
  std::optional<bool> is_primary;
  std::string run_id;
  // Queued is a starting value and never a guess about a reply, because the wire table refuses an
  // acknowledgement without a state.
  ConnectorDocumentSyncJobState state = ConnectorDocumentSyncJobState::Queued;
  bool reused = false;
  VELMORIA_RECORD(ConnectorDocumentSyncAccountEnqueue,
                  " A safe acknowledgement from the prompt authoritative document-sync trigger; runtime-owned\n"
                  " URLs and internal error detail are left out.")
  static constexpr auto fields() {
    using C = ConnectorDocumentSyncAccountEnqueue;
    return std::tuple{defaulted_field("account_id", &C::account_id, " The connected account's server-owned id; when present it has the run-id form."), defaulted_field("account_label", &C::account_label, " The account's display label, passed through unchecked."),
                      defaulted_field("is_primary", &C::is_primary, " Whether this is the source's primary account, passed through unchecked."), field("run_id", &C::run_id, " The run queued for this account; run-id form."),
                      field("state", &C::state, " Must be `queued` or `running`."),                   field("reused", &C::reused, " The runtime's flag that this account's run was reused rather than newly queued, passed through\n"
                                                                                                        " unchecked.")};
  }
  static const WireFields<ConnectorDocumentSyncAccountEnqueue>& wire();
};

// The account details appear at the top level beside the first run_id and again in each entry of
// accounts. The top-level run_id is required while accounts may be empty, so it is the one run a
// reader can count on.
struct ConnectorDocumentSyncEnqueue {
  std::string run_id;
  std::string tenant_id;
  std::string source;
  ConnectorDocumentSyncJobState state = ConnectorDocumentSyncJobState::Queued;
  bool reused = false;
  std::optional<std::string> account_id;
  std::optional<std::string> account_label;
  std::optional<bool> is_primary;
  // Empty both when the runtime sent [] and when it left the key out, so the two cannot be told
  // apart here.
  std::vector<ConnectorDocumentSyncAccountEnqueue> accounts;
  VELMORIA_RECORD(ConnectorDocumentSyncEnqueue, " The queued authoritative run of a source and one run per account.")
  static constexpr auto fields() {
    using C = ConnectorDocumentSyncEnqueue;
    return std::tuple{field("run_id", &C::run_id),         field("tenant_id", &C::tenant_id),
                      field("source", &C::source),         field("state", &C::state),
                      field("reused", &C::reused, " True when the runtime reused an existing run rather than queuing a new one."),         defaulted_field("account_id", &C::account_id),
                      defaulted_field("account_label", &C::account_label), defaulted_field("is_primary", &C::is_primary),
                      defaulted_field("accounts", &C::accounts, " One acknowledgement per account of the source when the runtime queued a run per account.")};
  }
  static const WireFields<ConnectorDocumentSyncEnqueue>& wire();
};

// The counts every sync report carries, in reply order: F(key), each a whole number.
#define VELMORIA_SYNC_COUNT_FIELDS(F) F(items_fetched) F(items_filtered_in) F(items_filtered_out) F(chunks_upserted)
// Expands to a whole declaration, for example std::int64_t items_fetched = 0; with its semicolon,
// so the uses in the structs below have none after them.
#define VELMORIA_SYNC_COUNT_MEMBER(key) std::int64_t key = 0;
// The key serves twice, as the text "items_fetched" and as the member &C::items_fetched, so the
// wire name and the member name must be the same. The code around it has to define C as the record
// type.
#define VELMORIA_SYNC_COUNT_FIELD(key) field(#key, &C::key),
// Used by the progress record alone. Its closing comma is allowed at the end of the braced list
// there.
#define VELMORIA_SYNC_COUNT_DEFAULTED_FIELD(key) defaulted_field(#key, &C::key),
// For the wire tables of the three reports whose counts must all be present. The names required
// and read_wire_i64 are looked up where the macro is expanded, so they must be visible there.
#define VELMORIA_SYNC_COUNT_REQUIRED(key) required(#key, &C::key, read_wire_i64),
// The counterpart for progress, where a count that is left out stays at the 0 given by the member
// macro.
#define VELMORIA_SYNC_COUNT_DEFAULTED(key) defaulted(#key, &C::key, read_wire_i64),

// Has no members but the shared counts, so a count added to VELMORIA_SYNC_COUNT_FIELDS appears
// here and in the other three reports at once. In those three it also becomes a required key, and
// replies without it would be refused.
struct ConnectorDocumentSyncProgress {
  VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_MEMBER)
  VELMORIA_RECORD(ConnectorDocumentSyncProgress, " A run's counters so far.")
  static constexpr auto fields() {
    using C = ConnectorDocumentSyncProgress;
    return std::tuple{VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_DEFAULTED_FIELD)};
  }
  static const WireFields<ConnectorDocumentSyncProgress>& wire();
};

struct ConnectorDocumentSyncResult {
  // Free text from the runtime, not a ConnectorDocumentSyncJobState, so it should not be compared
  // with the state of the job that contains it.
  std::string status;
  VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_MEMBER)
  double duration_s = 0;
  std::optional<std::string> failure_reason;
  // None means the runtime did not say, which is not the same as false.
  std::optional<bool> retryable;
  VELMORIA_RECORD(ConnectorDocumentSyncResult, " A run's outcome in the runtime's words.")
  static constexpr auto fields() {
    using C = ConnectorDocumentSyncResult;
    return std::tuple{field("status", &C::status),
                      VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_FIELD)
                      field("duration_s", &C::duration_s),
                      field("failure_reason", &C::failure_reason),
                      field("retryable", &C::retryable)};
  }
  static const WireFields<ConnectorDocumentSyncResult>& wire();
};

// The answer to one status request. The state is required, while the counters and the outcome are
// filled in as far as the reply has them.
struct ConnectorDocumentSyncJob {
  std::string run_id;
  std::string tenant_id;
  std::string source;
  ConnectorDocumentSyncJobState state = ConnectorDocumentSyncJobState::Queued;
  ConnectorDocumentSyncProgress progress;
  // The reader does not tie this to state, so a job that reads as Succeeded may still have no
  // result, and code must test it before use.
  std::optional<ConnectorDocumentSyncResult> result;
  VELMORIA_RECORD(ConnectorDocumentSyncJob, " One authoritative run's state, counters and, once known, outcome.")
  static constexpr auto fields() {
    using C = ConnectorDocumentSyncJob;
    // result is made with plain field, so a run without an outcome still shows the key, with null.
    return std::tuple{field("run_id", &C::run_id), field("tenant_id", &C::tenant_id), field("source", &C::source),
                      field("state", &C::state),   defaulted_field("progress", &C::progress, " The counters so far, when the runtime reports them."),   field("result", &C::result, " The outcome once the run has finished.")};
  }
  static const WireFields<ConnectorDocumentSyncJob>& wire();
};

// ---- per-source sync ----------------------------------------------------------------------------

struct ConnectorAdapterSummary {
  // Keyed by whatever names the reply uses, so code that wants one counter must allow for its
  // absence.
  std::map<std::string, std::int64_t> projection;
  std::vector<std::string> scope_gaps;
  // None and false differ: none says the reply did not mention the cap, false says it was not
  // reached.
  std::optional<bool> hit_cap;
  VELMORIA_RECORD(ConnectorAdapterSummary, " What an adapter reports of its run; every key has a default.")
  static constexpr auto fields() {
    using C = ConnectorAdapterSummary;
    return std::tuple{
        defaulted_field("projection", &C::projection, " Typed-projection counters (HubSpot), taken as they come."),
        defaulted_field("scope_gaps", &C::scope_gaps, " Object types the provider refused to the token."),
        defaulted_field("hit_cap", &C::hit_cap, " The run stopped at the rules' per-run cap; the rest comes next run.")};
  }
  static const WireFields<ConnectorAdapterSummary>& wire();
};

// Unlike a job, this record carries no run id: it is found by tenant and source. The command that
// asks for it may also answer with no state at all.
struct ConnectorSyncState {
  std::string tenant_id;
  std::string source;
  std::string status;
  // The three times are kept as the text the runtime sent, with no parsing or check of their form,
  // and each may be absent independently of the others.
  std::optional<std::string> started_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> completed_at;
  VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_MEMBER)
  std::optional<std::string> last_error;
  std::int64_t attempts = 0;
  std::optional<std::string> failure_reason;
  std::optional<bool> retryable;
  // None when there is no summary, while a summary sent as an empty object is present with empty
  // contents.
  std::optional<ConnectorAdapterSummary> adapter_summary;
  VELMORIA_RECORD(ConnectorSyncState, " The runtime's sync state of one source; its checkpoint stays private.")
  static constexpr auto fields() {
    using C = ConnectorSyncState;
    // The keys up to attempts are made with plain field and the last three with defaulted_field.
    // The wire table is more lenient with the three times and last_error, which it also lets a
    // reply leave out.
    return std::tuple{field("tenant_id", &C::tenant_id),
                      field("source", &C::source),
                      field("status", &C::status),
                      field("started_at", &C::started_at),
                      field("updated_at", &C::updated_at),
                      field("completed_at", &C::completed_at),
                      VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_FIELD)
                      field("last_error", &C::last_error),
                      field("attempts", &C::attempts),
                      defaulted_field("failure_reason", &C::failure_reason),
                      defaulted_field("retryable", &C::retryable),
                      defaulted_field("adapter_summary", &C::adapter_summary, " Detail of the run that the adapter chose to report; absent for every adapter that does not fill\n"
                        " it and from a runtime that predates the field.")};
  }
  static const WireFields<ConnectorSyncState>& wire();
};

// The answer to a triggered sync, with the same four counts as the stored state but a duration in
// place of times and attempts.
struct ConnectorSyncResult {
  std::string tenant_id;
  std::string source;
  std::string status;
  VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_MEMBER)
  double duration_s = 0;
  // A failed sync can arrive as a normal record, so a successful read does not mean that the sync
  // succeeded; status and this text tell.
  std::optional<std::string> error;
  VELMORIA_RECORD(ConnectorSyncResult, " The outcome of one bootstrap sync; a failed run carries its error text.")
  static constexpr auto fields() {
    using C = ConnectorSyncResult;
    return std::tuple{field("tenant_id", &C::tenant_id),
                      field("source", &C::source),
                      field("status", &C::status),
                      VELMORIA_SYNC_COUNT_FIELDS(VELMORIA_SYNC_COUNT_FIELD)
                      field("duration_s", &C::duration_s, " The duration of the sync in seconds."),
                      field("error", &C::error)};
  }
  static const WireFields<ConnectorSyncResult>& wire();
};

}  // namespace velmoria::commands::connectors

namespace velmoria {

// Supplies the state's wire words to read_job_state and to the record machinery. As a
// specialization it has to stand in namespace velmoria and be visible before the first use of
// EnumTraits for this enum.
template <>
struct EnumTraits<commands::connectors::ConnectorDocumentSyncJobState> {
  using S = commands::connectors::ConnectorDocumentSyncJobState;
  static constexpr std::string_view name = "ConnectorDocumentSyncJobState";
  static constexpr std::string_view docs = " The state of an authoritative document-sync run.";
  // The call stands in the body, so the location it gives is this line of this header and not the
  // place that asks.
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The array takes its length from the entries, so an enum value without one compiles, but its
  // word would then be refused as an unknown variant.
  static constexpr std::array variants{
      EnumVariant<S>{S::Queued, "queued"},         EnumVariant<S>{S::Running, "running"},
      EnumVariant<S>{S::Succeeded, "succeeded"},   EnumVariant<S>{S::Failed, "failed"},
      EnumVariant<S>{S::Superseded, "superseded"}, EnumVariant<S>{S::Canceled, "canceled"},
  };
};

}  // namespace velmoria
