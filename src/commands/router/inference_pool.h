// The inference pool as the interface shows it: whether this workspace's machine subscription is
// signed in, which AI command-line programs are present (run by nobody, looked up on the PATH), and
// the workspace's residency posture per provider. All three only read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "commands/claude_accounts/claude_accounts.h"
#include "core/record.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

// SignedIn is the first enumerator and so has the value zero, which means a value-initialised
// status reads as signed in. Set it explicitly. A new state also needs an entry in the variants
// below.
enum class MachineSubscriptionPlaneStatus { SignedIn, NeedsSignIn, ScopeDenied };

}  // namespace velmoria::commands

namespace velmoria {
// A specialisation has to be declared in a namespace enclosing its primary template, which is why
// velmoria::commands is closed above and opened again below.
template <>
struct EnumTraits<commands::MachineSubscriptionPlaneStatus> {
  using S = commands::MachineSubscriptionPlaneStatus;
  static constexpr std::string_view name = "MachineSubscriptionPlaneStatus";
  static constexpr std::string_view docs =
      " Whether this workspace's machine subscription is signed in, from the cheap checks only (the scope and a\n"
      " local read of the session identity, no network). A run still proves its capability before it calls.";
  // Since current() is called in this body and not as a default argument, it yields this position
  // in the header and not that of the caller.
  static constexpr std::source_location where() { return std::source_location::current(); }
  // Nothing ties this array to the enum: an enumerator added without an entry still compiles. The
  // size is written out, so a fourth entry needs it raised as well.
  static constexpr std::array<EnumVariant<S>, 3> variants = {{
      {S::SignedIn, "signed_in", " A session identity fitting the workspace's scope is present."},
      {S::NeedsSignIn, "needs_sign_in", " The workspace is known, but no fitting session identity is present."},
      {S::ScopeDenied, "scope_denied", " The workspace is not one known, unambiguous scope on this computer."},
  }};
};
}  // namespace velmoria

namespace velmoria::commands {

// With Codex present and no health recorded, cli_snapshot builds "cli:openai-codex",
// "openai-codex", "codex", no version and "detected". It does so by position, and the first three
// are all strings, so reordering the members would silently mix them up.
struct AmbientCliAccountView {
  std::string id;
  std::string provider;
  std::string binary;
  std::optional<std::string> version;
  // The default is an empty string, which is none of the documented values, so whoever builds a
  // row must fill it.
  std::string status;

  VELMORIA_RECORD(AmbientCliAccountView,
                  " An ambient command-line provider the router can already call: one login per computer, made in the\n"
                  " member's own terminal, without slots and without any credential in this row.")
  static constexpr auto fields() {
    return std::tuple{
        field("id", &AmbientCliAccountView::id, " \"cli:\" and the provider id, never a linked-account slot id."),
        field("provider", &AmbientCliAccountView::provider, " \"openai-codex\" or \"google-gemini-cli\"."),
        field("binary", &AmbientCliAccountView::binary, " The program found on the search path."),
        field("version", &AmbientCliAccountView::version, " Always null here: no program is run."),
        field("status", &AmbientCliAccountView::status,
              " \"needs_reauth\" or \"quota_limited\" as routing observed it, else \"detected\". Being installed is\n"
              " never reported as being signed in."),
    };
  }
  bool operator==(const AmbientCliAccountView&) const = default;
};

// A default snapshot means nothing was found, and detection then adds to it. An empty account list
// is a normal answer, given when neither Codex nor Gemini is present.
struct MachineAccountCliSnapshot {
  // cli_snapshot sets installed and install_url here; anything else in the struct keeps its
  // default.
  ClaudeCliStatus claude_cli;
  std::vector<AmbientCliAccountView> ambient_accounts;

  VELMORIA_RECORD(MachineAccountCliSnapshot,
                  " One atomic, presence-only observation for the automatic refreshes of the machine-account panels.\n"
                  " It reports no program version: presence on the cached search path is all it may learn.")
  static constexpr auto fields() {
    return std::tuple{
        field("claude_cli", &MachineAccountCliSnapshot::claude_cli, " Whether the Claude command-line program is present."),
        field("ambient_accounts", &MachineAccountCliSnapshot::ambient_accounts, " Codex first, then Gemini."),
    };
  }
  // Compares the accounts in order, so the same rows in another sequence count as a change. The
  // defaulted operator also needs both member types to be comparable; otherwise it is deleted.
  bool operator==(const MachineAccountCliSnapshot&) const = default;
};

// Permitted starts as false, so a row that nobody completed reads as refused. The value answers
// for residency alone and says nothing about whether a key or login exists.
struct ProviderResidency {
  std::string provider;
  std::string egress;
  bool permitted = false;

  VELMORIA_RECORD(ProviderResidency, " Where one provider's traffic egresses and whether the active policy permits it.")
  static constexpr auto fields() {
    return std::tuple{
        field("provider", &ProviderResidency::provider),
        field("egress", &ProviderResidency::egress, " \"us\", \"china\" or \"local\"."),
        field("permitted", &ProviderResidency::permitted),
    };
  }
  bool operator==(const ProviderResidency&) const = default;
};

// The defaults are the strict ones, with both permissions off and no providers listed.
// pool_governance fills the struct by position, so a member added or moved here needs the same
// change there.
struct InferencePoolGovernance {
  std::string policy;
  bool allow_china_egress = false;
  bool allow_shared_keys = false;
  // Derived on this computer by residency_rows from allow_china_egress, whereas allowed_providers
  // is taken over from the fetched governance. A provider can therefore be permitted here and
  // still be missing from that list.
  std::vector<ProviderResidency> providers;
  std::vector<std::string> allowed_providers;

  VELMORIA_RECORD(InferencePoolGovernance,
                  " The pool's governance posture and the residency of each provider, for Settings.")
  static constexpr auto fields() {
    return std::tuple{
        field("policy", &InferencePoolGovernance::policy, " The effective policy label of the workspace."),
        field("allow_china_egress", &InferencePoolGovernance::allow_china_egress, " True only while a policy that allows China egress is in force (false by default)."),
        field("allow_shared_keys", &InferencePoolGovernance::allow_shared_keys, " True only while a policy that allows shared (not bring-your-own) keys is in force (false by\n"
          " default)."),
        field("providers", &InferencePoolGovernance::providers, " Every classified provider, in a fixed order."),
        field("allowed_providers", &InferencePoolGovernance::allowed_providers,
              " The provider ids the workspace's own-key pool will actually try, as the runtime gave them. The key\n"
              " form follows this list; `providers[].permitted` is about residency only."),
    };
  }
  bool operator==(const InferencePoolGovernance&) const = default;
};

// The providers of the residency view, in the order shown.
inline constexpr std::array<std::string_view, 11> kResidencyProviders = {
    "claude-max",       "anthropic-api",     "openai-api",   "nvidia-build", "google-gemini-api", "google-gemini-cli",
    "nano-banana",      "openai-codex",      "ollama",       "lmstudio",     "minimax"};

// The eleven rows under the given China-egress permission.
std::vector<ProviderResidency> residency_rows(bool allow_china_egress);

// An unknown workspace or a missing sign-in arrives as a successful value, so callers must look at
// the status and not just at whether the call succeeded.
Async<Expected<MachineSubscriptionPlaneStatus, IpcError>> machine_subscription_plane_status(std::string tenant_id,
                                                                                           AppHandle& app);
// Here a refused authorisation is an IpcError, so an empty snapshot can be told apart from one
// that was not allowed.
Async<Expected<MachineAccountCliSnapshot, IpcError>> machine_account_cli_snapshot(std::string tenant_id, AppHandle& app);
// Takes no AppHandle, since the answer depends on the tenant's governance and not on this
// computer's programs. If the governance cannot be fetched the whole call fails, without partial
// rows.
Async<Expected<InferencePoolGovernance, IpcError>> inference_pool_governance(std::string tenant_id);

void declare_inference_pool_commands(CommandTable& table);

}  // namespace velmoria::commands
