// The router's finished sentences: refusals and failures already worded for the member, which the
// route decision passes on as they are instead of its generic failure. Compared byte for byte.
#pragma once

#include <array>
#include <string_view>

namespace velmoria::router_invoke {

// Holds the fixed wording for refused or failed routed calls as compile-time constants, and
// gathers twenty of them in an array against which a text can be compared. Because the comparison
// is by bytes, code that reports one of these cases must use the constant and not a retyped copy:
// a changed space or full stop would no longer match. Two more constants follow the array and stay
// outside it.
inline constexpr std::string_view kScopeDenial =
    "Machine subscription accounts run only in a workspace the account signed in on this computer belongs to. This "
    "workspace is not one of them, or its membership could not be verified.";
// Differs from the scope denial in its remedy: signing in again can help here, while the scope
// denial concerns membership of the workspace.
inline constexpr std::string_view kSignInDenial =
    "Machine subscription accounts require a current sign-in for this workspace. Sign in again, then try again.";
inline constexpr std::string_view kPersonalReconnect =
    "Your personal brain needs to reconnect before it can use a machine subscription on this computer. Reconnect it, "
    "then try again.";
inline constexpr std::string_view kOwnerMismatch =
    "The AI accounts linked on this computer belong to a different sign-in. Sign in as the person who linked them to "
    "use them.";
inline constexpr std::string_view kRegistryUnreadable =
    "Velmoria could not read its linked-accounts file on this computer. Try again; if it keeps happening, report it "
    "from Settings.";
// Covers both a changed account and a withdrawn grant, so the reader is sent to choose again and
// not told which of the two happened.
inline constexpr std::string_view kAccountNotGranted =
    "This AI account changed or is no longer granted to this workspace. Choose a linked account in Connect and try "
    "again.";
// The two literals are joined into one string, so the space after "-g" must stay or the command
// shown to the member would be broken.
inline constexpr std::string_view kCodexOutdated =
    "Your Codex CLI is out of date, so OpenAI refused the model it was given. Update it by running: npm install -g "
    "@openai/codex@latest";
inline constexpr std::string_view kCodexAtLimit = "The Codex account this run used is at its usage limit.";
inline constexpr std::string_view kCodexSignInEnded = "The sign-in for the Codex account this run used has ended.";
// States that the work was not sent, so it fits only a stop made before the prompt leaves for the
// account. The not-signed-in sentence makes the same promise; the usage-limit and ended sign-in
// sentences do not.
inline constexpr std::string_view kCodexPlanUnconfirmed =
    "Velmoria could not confirm that the Codex account this run used is on a ChatGPT plan, so your work was not sent "
    "to it.";
inline constexpr std::string_view kCodexNotSignedIn =
    "The Codex account this run used is not signed in, so your work was not sent to it.";
// The three key refusals differ only in the provider named, and each speaks of the workspace's
// key, not of an account linked on the computer.
inline constexpr std::string_view kClaudeKeyRefused =
    "This workspace's Claude API key was refused. Add a new one to continue.";
inline constexpr std::string_view kOpenAiKeyRefused =
    "This workspace's OpenAI API key was refused. Add a new one to continue.";
inline constexpr std::string_view kGeminiKeyRefused =
    "This workspace's Gemini API key was refused. Add a new one to continue.";
inline constexpr std::string_view kCodexNotInstalled = "The Codex CLI is not installed on this computer.";
inline constexpr std::string_view kGeminiCliNotInstalled = "The Gemini CLI is not installed on this computer.";
inline constexpr std::string_view kClaudeNotInstalled = "Claude Code is not installed on this computer.";
inline constexpr std::string_view kNoClaudeGrant =
    "No Claude Max account on this computer is granted to this workspace. Link one in Connect, or choose its "
    "workspaces in Master.";
inline constexpr std::string_view kNvidiaSentence =
    "NVIDIA is not available for your brain. Open Connect to use your Claude plan or an Anthropic API key.";

// LM Studio is detected on this computer, but no route drives it.
inline constexpr std::string_view kLmStudioUnsupported =
    "Velmoria cannot run models through LM Studio yet. Choose Ollama or another model in Settings → Models, keys and agents, then "
    "try again.";

// The size is written out and must follow the list. A longer list fails to compile, but a shorter
// one compiles and leaves empty views at the end, which would make an empty text count as a
// finished sentence. A new constant is not recognised until it is added here.
inline constexpr std::array<std::string_view, 20> kFinishedSentences{
    kScopeDenial,        kSignInDenial,         kPersonalReconnect,    kOwnerMismatch,     kRegistryUnreadable,
    kAccountNotGranted,  kCodexOutdated,        kCodexAtLimit,         kCodexSignInEnded,  kCodexPlanUnconfirmed,
    kCodexNotSignedIn,   kClaudeKeyRefused,     kOpenAiKeyRefused,     kGeminiKeyRefused,  kCodexNotInstalled,
    kGeminiCliNotInstalled, kClaudeNotInstalled, kNoClaudeGrant,       kNvidiaSentence,     kLmStudioUnsupported,
};

// The other failures of a routed call that the decision shows as they are.
inline constexpr std::string_view kCouldNotReach = "Could not reach your AI just now.";
// Says that nothing ran, so it suits only a call that ended before any provider was tried.
inline constexpr std::string_view kNothingToUse =
    "This workspace has no AI account or API key it can use yet, so nothing ran.";

}  // namespace velmoria::router_invoke
