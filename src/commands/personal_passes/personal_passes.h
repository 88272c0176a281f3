// One personal pass over the member's sealed journal, and the journal ingest that feeds it. The
// requests are checked here before any keychain or network work; generation, grounding and the
// authoritative checks are the runtime's. Nothing is kept: each command is one request and one
// answer, every failure an error, never a made-up pass or count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/active_tenant.h"
#include "core/json.h"
#include "runtime/wire_json.h"
#include "commands/personal_passes/pass_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::personal_passes {

// Compared byte for byte: the kind is the route's last segment.
inline constexpr std::array<std::string_view, 4> PASS_KINDS = {"rise", "coaching", "insights", "plan"};

// The kind unchanged, or "unknown pass kind \"…\"; expected one of rise, coaching, insights, plan".
Expected<std::string, IpcError> checked_pass_kind(std::string kind);

// The compact request bodies: {"brief":…}, and {"entries":[{floor, ts?, body}]} (no `ts` for an
// undated entry).
Json pass_request_body(std::string_view brief);
Json journal_ingest_body(const std::vector<JournalEntryInput>& entries);

// The checks of a batch before the scope's: at least one entry, each floor with some text.
Expected<void, IpcError> check_journal_entries(const std::vector<JournalEntryInput>& entries);

// A 200 reply's body read strictly.
runtime::WireResult<PersonalPass> read_personal_pass(std::string_view body);
runtime::WireResult<JournalIngestResult> read_journal_ingest(std::string_view body);

// The reply by status: the record, or the call's sentence with the runtime's detail.
Expected<PersonalPass, IpcError> parse_personal_pass(std::uint16_t status, std::string_view body);
Expected<JournalIngestResult, IpcError> parse_journal_ingest(std::uint16_t status, std::string_view body);

Async<Expected<PersonalPass, IpcError>> personal_pass_run(std::string scope_id, std::string kind,
                                                          std::optional<std::string> brief,
                                                          State<auth::ActiveTenant> active);
Async<Expected<JournalIngestResult, IpcError>> personal_journal_ingest(std::string scope_id,
                                                                       std::vector<JournalEntryInput> entries,
                                                                       State<auth::ActiveTenant> active);

void declare_personal_pass_commands(CommandTable& table);

}  // namespace velmoria::commands::personal_passes
