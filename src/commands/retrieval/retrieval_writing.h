// A long-form draft in the member's own voice: the runtime hands over the grounding bundle
// (prompts, voice markers, firewall, cited samples); the corpus units it has not seen scanned are
// scanned on the member's Claude Max and attested; the draft and its rewrite in the author's voice
// run on the member's own subscriptions; the runtime validates the result against the firewall.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/retrieval/retrieval_edge_scan.h"
#include "core/record.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "retrieval/records.h"
#include "router_invoke/route_request.h"

namespace velmoria::commands::writing {

// A default-constructed Firewall bans nothing: both flags are false, both lists are empty and both
// optionals are unset. The same type sits in DraftGroundingResponse and in WritingMaxDraft, so the
// rules that came with the grounding can be shown beside the draft without conversion.
struct Firewall {
  bool no_em_dash = false;
  bool no_exclamation = false;
  std::vector<std::string> banned_registers;
  std::vector<std::string> banned_phrases;
  std::optional<std::string> voice_name;
  std::optional<std::string> series_focus;
  // Member by member, with the lists compared in order: the same banned phrases in another
  // sequence make two firewalls unequal.
  bool operator==(const Firewall&) const = default;
  VELMORIA_RECORD(Firewall, " The writing scope's voice firewall, for display; the runtime enforces it.")
  static constexpr auto fields() {
    // The quoted names are separate from the member identifiers, so renaming a member leaves its
    // field name as it was. A new member has to be added here by hand; without that it still
    // counts in the comparison but is absent from the record's fields.
    return std::tuple{defaulted_field("no_em_dash", &Firewall::no_em_dash), defaulted_field("no_exclamation", &Firewall::no_exclamation),
                      defaulted_field("banned_registers", &Firewall::banned_registers),
                      defaulted_field("banned_phrases", &Firewall::banned_phrases), defaulted_field("voice_name", &Firewall::voice_name),
                      defaulted_field("series_focus", &Firewall::series_focus)};
  }
};

struct Citation {
  std::string sample_id;
  std::string ref;
  std::string kind;
  std::string title;
  bool operator==(const Citation&) const = default;
  VELMORIA_RECORD(Citation, " A writing sample of the member's own corpus the draft draws on.")
  static constexpr auto fields() {
    return std::tuple{field("sample_id", &Citation::sample_id), field("ref", &Citation::ref),
                      field("kind", &Citation::kind), field("title", &Citation::title)};
  }
};

// Shared by ValidateVerdict and WritingMaxDraft, so the list from a verdict can go into the draft
// unchanged.
struct FirewallViolation {
  std::string kind;
  std::string detail;
  std::uint32_t count = 0;
  bool operator==(const FirewallViolation&) const = default;
  VELMORIA_RECORD(FirewallViolation, " One breach of the firewall found in the validated text.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &FirewallViolation::kind), field("detail", &FirewallViolation::detail),
                      field("count", &FirewallViolation::count)};
  }
};

// A plain struct without record fields, unlike WritingMaxDraft. Citations, voice markers,
// firewall, sample count, language, series and reason have members of the same name and type
// there. The three prompts and the units to scan have none, so they stay on this side of the
// command.
struct DraftGroundingResponse {
  std::string gen_system;
  std::string gen_user;
  std::string humanizer_system;
  Firewall firewall;
  std::string language;
  std::optional<std::string> series;
  std::vector<std::string> voice_markers;
  std::uint32_t sample_count = 0;
  std::vector<Citation> citations;
  std::vector<retrieval::EdgeScanUnit> needs_edge_scan;
  std::optional<std::string> reason;
};

// The default is not clean with no violations listed, so a verdict nobody filled in does not read
// as a pass. Nothing in the type ties the flag to the list.
struct ValidateVerdict {
  bool clean = false;
  std::vector<FirewallViolation> violations;
};

// An untouched value has an empty provider and degraded set to false. Whoever builds one must
// therefore set the provider in both the draft and the empty state, and must raise degraded
// explicitly.
struct WritingMaxDraft {
  std::string draft_text;
  std::vector<Citation> citations;
  std::vector<std::string> voice_markers;
  Firewall firewall;
  std::uint32_t sample_count = 0;
  std::string language;
  std::optional<std::string> series;
  std::string provider;
  bool degraded = false;
  std::optional<std::string> reason;
  std::vector<FirewallViolation> violations;
  bool operator==(const WritingMaxDraft&) const = default;
  VELMORIA_RECORD(WritingMaxDraft, " A draft in the member's voice with its honest quality signal.")
  static constexpr auto fields() {
    using W = WritingMaxDraft;
    return std::tuple{field("draft_text", &W::draft_text),
                      field("citations", &W::citations, " The grounding samples cited back to the workspace's own corpus."), field("voice_markers", &W::voice_markers),
                      field("firewall", &W::firewall), field("sample_count", &W::sample_count),
                      field("language", &W::language), field("series", &W::series),
                      field("provider", &W::provider,
                            " \"claude-max\" for a draft on the member's own subscriptions, whichever served it;\n"
                            " \"none\" for the empty state where no model ran."),
                      field("degraded", &W::degraded),
                      field("reason", &W::reason,
                                " \"firewall_violation\" or \"humanizer_unavailable\" for a draft; the runtime's\n"
                                " reason for the empty state."),
                      field("violations", &W::violations, " The firewall breaches found in the generated draft.")};
  }
};

// Readers of the two replies; the message names a missing key.
Expected<DraftGroundingResponse, std::string> read_draft_grounding(std::string_view body);
// Takes the body alone and fails with a plain string. parse_validate below also takes the status
// and fails with IpcError, which is the error type the steps use.
Expected<ValidateVerdict, std::string> read_validate_verdict(std::string_view body);

// The replies mapped on their status.
Expected<DraftGroundingResponse, IpcError> parse_draft_grounding(std::uint16_t status, std::string_view body);
// The result type is that of DraftSteps::validate, so such a step can return it as it is.
Expected<ValidateVerdict, IpcError> parse_validate(std::uint16_t status, std::string_view body);

// The grounding request's body: `series` and `language` only when given.
Json draft_grounding_body(std::string_view brief, const std::optional<std::string>& series,
                          const std::optional<std::string>& language);

// The steps of one draft, each a blocking call.
struct DraftSteps {
  // Takes no arguments, so the brief, scope, series and language have to be bound into the
  // callable beforehand. Calling an empty std::function throws std::bad_function_call, so each
  // step a run reaches must be set.
  std::function<Expected<DraftGroundingResponse, IpcError>()> fetch_grounding;
  // The text is a view, valid for the length of the call; a step that keeps it longer has to copy
  // it.
  std::function<Expected<std::string, IpcError>(std::string_view text)> scan_unit;
  // Takes the verdicts as one list, so the scans it reports must be finished before it is called.
  std::function<Expected<std::uint32_t, IpcError>(const std::vector<edge_scan::ContentVerdict>&)> attest;
  // Both prompts are arguments and not bound in, so one callable can serve the first draft and the
  // rewrite with different system texts.
  std::function<Expected<router_invoke::RouterInvokeResponse, IpcError>(std::string_view system, std::string_view user)>
      draft;
  // An error here means the check itself failed. A text that breaks the rules is a successful call
  // whose verdict has clean set to false.
  std::function<Expected<ValidateVerdict, IpcError>(std::string_view text)> validate;
};

// The wording commits to all or nothing: one flagged part rules out the whole content.
inline constexpr std::string_view kFlaggedContent =
    "part of this content was flagged by the injection scan on your Claude Max, so none of it was used";

// Receives no AppHandle, scope or brief; whatever it needs from outside has to come through the
// steps, which lets the sequence run against fake callables. The steps block, so call it from a
// thread that may wait.
Expected<WritingMaxDraft, IpcError> draft_with(const DraftSteps& steps);

Async<Expected<WritingMaxDraft, IpcError>> writing_draft_on_max(AppHandle& app, std::string scope_id, std::string brief,
                                                                std::optional<std::string> series,
                                                                std::optional<std::string> language,
                                                                std::string scope_type);

void declare_writing_commands(CommandTable& table);

}  // namespace velmoria::commands::writing
