// The routed call end to end inside the back end: the audit row, the attempt over a table of driver
// doubles, the failure sentences, and the decision with its scope, governance, pins and fallback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <set>

#include "audit/audit_store.h"
#include "audit/canonical_json.h"
#include "router_invoke/attempt.h"
#include "router_invoke/audit_row.h"
#include "router_invoke/decision.h"
#include "shell/sandbox/sandbox.h"
#include "support/app_home.h"
#include "support/temp_dir.h"
#include "telemetry/otel.h"
#include "telemetry/run_rollup.h"
#include "support/audit_log.h"

namespace velmoria::router_invoke {
namespace {

using namespace std::chrono_literals;
using router::CliKind;
using router::Preset;
using router::PresetCategory;
using router::PresetRoute;
using Kind = IpcError::Kind;

// Builds a route with only the parts a test cares about. With no `cli` given, the `cli` key of the
// audit row is null, so tests that check that key have to pass one.
PresetRoute route(std::string provider, std::string model = "m", std::optional<CliKind> cli = std::nullopt) {
  return PresetRoute{std::move(provider), cli, std::move(model), "why", std::nullopt};
}

// Holds copies, because the scan hands out views of a row. The raw text is kept beside the parsed
// form since key order can be checked only on the text.
struct StoredRow {
  std::optional<std::string> source_workflow;
  std::string payload_text;
  Json payload;
};

// Each test gets its own home folder, clock, driver table and notes. Drivers made by `scripted`
// fill `calls_` and `budgets_`, while `audit_rows` reads back what the code under test stored, so
// a test can compare what ran with what was recorded.
class RouteTest : public ::testing::Test {
 protected:
  // The context is built from `home_` and `clock_`, so both must be declared above `context_`:
  // members are initialised in the order of their declaration, not in the order written here.
  RouteTest() : context_(testing::home_environment(home_.path()), clock_) {}

  // Reads the stored rows back through the audit store in scan order. The tests index into the
  // result, so they depend on the first attempt being `rows[0]` and the newest being `back()`.
  std::vector<StoredRow> audit_rows() const {
    std::vector<StoredRow> out;
    auto path = velmoria::testing::settled_audit_log(context_);
    // No log path gives an empty list and not a failure, so a decision that is expected to record
    // nothing can still be compared with an empty list.
    if (!path) return out;
    auto store = audit::AuditStore::open(*path);
    EXPECT_TRUE(store.has_value());
    if (!store) return out;
    EXPECT_TRUE(store
                    ->scan_raw([&](const audit::RawRowView& row) {
                      // The log's own notice that a case before this one set it aside is not a call's row.
                      if (row.action_type == "audit_integrity") return true;
                      // Apart from the notice skipped above, a row of another action type fails
                      // the test, so a stray write by the code under test does not go unseen.
                      EXPECT_EQ(row.action_type, "router_invoke");
                      out.push_back(StoredRow{row.source_workflow ? std::optional<std::string>(*row.source_workflow)
                                                                  : std::nullopt,
                                              std::string(row.payload_text), Json::parse(row.payload_text)});
                      // Returning true keeps the scan going; the lists of several rows checked
                      // below need it to reach the end.
                      return true;
                    })
                    .has_value());
    return out;
  }

  // A driver that answers `result` after `latency` on the fake clock, and notes what it was given.
  Driver scripted(ProviderResult result, std::chrono::milliseconds latency = 0ms, DriverOutcome extra = {}) {
    // Result, latency and extra are captured by value because the driver stays in the table after
    // this function has returned. A provider's failure travels inside `outcome.result`; the outer
    // error is kept for drivers that refuse before calling a provider, which the tests write by
    // hand.
    return [this, result, latency, extra](const AttemptCall& call) -> Expected<DriverOutcome, IpcError> {
      {
        // The lock covers only the two notes. A test reads them without it, after the call under
        // test has returned.
        std::lock_guard lock(mutex_);
        calls_.push_back(call.route.provider);
        budgets_.push_back(call.provider_request.max_tokens);
      }
      // The fake clock is the one in the context, so time passes only here. A driver scripted with
      // 250ms makes the attempt report a `latency_ms` of exactly 250.
      clock_->advance(latency);
      // Starts from a fresh copy of `extra` on each call, so one driver can answer several
      // attempts. The result is set afterwards and replaces whatever `extra` held there.
      DriverOutcome outcome = extra;
      outcome.result = result;
      return outcome;
    };
  }

  // Fills in only text and model; a test that checks token counts or the finish reason sets them
  // on the returned value before scripting it.
  static ProviderResponse answer(std::string text, std::string model) {
    ProviderResponse r;
    r.text = std::move(text);
    r.model = std::move(model);
    return r;
  }

  testing::TempDir home_{"route"};
  // Shared with the context, so that a test which moves this clock also moves the time the code
  // under test sees.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Context context_;
  DriverTable drivers_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::uint32_t> budgets_;
};

// ---- the audit row ---------------------------------------------------------------------------------

TEST_F(RouteTest, AuditRowKeepsItsSixteenKeysStoredSorted) {
  RouterInvokeRequest request;
  // The surrounding spaces are there on purpose: the stored row must hold "acme", so the id is
  // trimmed on its way into the row.
  request.tenant_id = " acme ";
  request.category = PresetCategory::Judgment;
  request.effort = router::ReasoningEffort::Xhigh;
  AuditRowInput row = AuditRowInput::of(route("ollama", "llama3.1:70b", CliKind::Ollama), request, "llama3.1:70b");
  row.latency_ms = 42;
  row.outcome = AttemptOutcome::success("llama3.1:70b");
  row.tokens.input = 3;
  // A value in the result would be a failure, so an empty result means that the row was stored.
  ASSERT_FALSE(write_audit_row(context_, row).has_value());

  auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  // The workflow name uses the display form of the category, "Judgment", not the "judgment"
  // spelling that requests are written in.
  EXPECT_EQ(rows[0].source_workflow, "router_invoke:Judgment");
  // Parsed objects can compare equal whatever order their text had, so the sorting is checked on
  // the raw text: `byok_account_id` has to come first and `tokens_out` last.
  EXPECT_TRUE(rows[0].payload_text.starts_with(R"({"byok_account_id":null,)")) << rows[0].payload_text;
  EXPECT_TRUE(rows[0].payload_text.ends_with(R"("tokens_out":null})")) << rows[0].payload_text;
  // Values that were not set, such as `tokens_out`, are stored as null instead of being left out,
  // so a reader of the log finds the same keys in each row.
  const Json expected = Json::parse(R"({"byok_account_id":null,"cache_create_tokens":null,"cache_read_tokens":null,
      "category":"Judgment","claude_account_id":null,"cli":"ollama","cli_excerpt":null,"effort":"Xhigh",
      "is_fallback":false,"latency_ms":42,"model":"llama3.1:70b","outcome":"ok:llama3.1:70b","provider":"ollama",
      "tenant_id":"acme","tokens_in":3,"tokens_out":null})");
  EXPECT_EQ(rows[0].payload, expected);
}

// A failure's row holds its message masked and cut, never a provider's whole body nor a secret in
// any spelling; a short message of the router's own stays as it is.
TEST_F(RouteTest, AFailuresRowHoldsItsMessageMaskedAndCut) {
  RouterInvokeRequest request;
  request.category = PresetCategory::Code;
  // Filler that makes each message long, so that a row which kept the whole message would break
  // the length check below.
  const std::string tail(600, 'x');
  // `secret` must be gone from the stored outcome, and `words` must still be there. Checking both
  // catches masking that removes too little and masking that removes the useful part too.
  struct Case {
    const char* what;
    std::string detail;
    std::string secret;
    const char* words;  // the message's own words, kept
  };
  const Case masked[] = {
      {"a JSON body", R"(provider returned non-2xx: 500: {"error":{"message":"bad key sk\u002dproj\u002d4fJ9aK2mQ7xZ1vB8 )" +
                          tail + R"("}})",
       "4fJ9aK2mQ7xZ1vB8", "500: bad key [redacted]"},
      {"a body that is no JSON",
       "provider returned non-2xx: 500: upstream said {'api_key': 'Zq9vX2mK7pL4nR8tY1wE5uI3'} is bad\n" + tail,
       "Zq9vX2mK7pL4nR8tY1wE5uI3", "upstream said {'api_key': '[redacted]'} is bad"},
      {"a percent-encoded secret",
       "provider returned an unclassified refusal banner: bad wJalrXUtnFEMI%2FK7MDENG%2FbPxRfiCYEXAMPLEKEY " + tail,
       "bPxRfiCYEXAMPLEKEY", "refusal banner: bad [redacted] xxx"},
  };
  for (const auto& c : masked) {
    SCOPED_TRACE(c.what);
    AuditRowInput row = AuditRowInput::of(route("anthropic-api", "sonnet"), request, "sonnet");
    row.outcome = AttemptOutcome::failure(c.detail);
    ASSERT_FALSE(write_audit_row(context_, row).has_value());
    // The log is not cleared between these cases, so the row just written is the last one.
    const std::string outcome = audit_rows().back().payload["outcome"].get<std::string>();
    EXPECT_TRUE(outcome.starts_with("err:provider returned ")) << outcome;
    // Short enough to be kept as text: a longer one would be a digest.
    EXPECT_LE(outcome.size(), audit::kLongStringBytes) << outcome;
    EXPECT_EQ(outcome.find(c.secret), std::string::npos) << outcome;
    // This fragment opens the JSON wrapper of the first case; finding it would mean that the
    // provider's body was stored as it came.
    EXPECT_EQ(outcome.find("\"error\":{"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find(c.words), std::string::npos) << outcome;
  }
  // The telemetry reads a refusal by its word: it stays.
  EXPECT_NE(audit_rows().back().payload["outcome"].get<std::string>().find("refusal"), std::string::npos);

  // Short messages without a secret must come through letter for letter behind "err:". The 404 has
  // the same lead-in as the masked 500s above, so that lead-in alone must not cause a change.
  const char* kept[] = {"transport error: connection refused", "provider returned non-2xx: 404: model not found",
                        "response shape unexpected: missing content[0].text"};
  for (const char* detail : kept) {
    AuditRowInput row = AuditRowInput::of(route("anthropic-api", "sonnet"), request, "sonnet");
    row.outcome = AttemptOutcome::failure(detail);
    ASSERT_FALSE(write_audit_row(context_, row).has_value());
    EXPECT_EQ(audit_rows().back().payload["outcome"], "err:" + std::string(detail));
  }
}

TEST_F(RouteTest, RefusalRowHasNoUsageAndABlankTenantIsNull) {
  RouterInvokeRequest request;
  request.tenant_id = "   ";
  request.category = PresetCategory::Code;
  // Writes the row and returns the error in one step. The short code goes into the row's outcome
  // and the full sentence into the error, so the log can be searched by code while the member
  // reads words.
  IpcError refused = audit_machine_subscription_denied(context_, route("anthropic-api", "sonnet"), request, 10, true,
                                                       kScopeDeniedCode, kScopeDenial);
  EXPECT_EQ(refused, IpcError::shell(std::string(kScopeDenial)));
  auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  const Json& p = rows[0].payload;
  // A refusal keeps the full set of keys although no provider ran, so it can be read the same way
  // as a completed attempt.
  EXPECT_EQ(p.size(), 16u);
  EXPECT_TRUE(p["tenant_id"].is_null());
  EXPECT_TRUE(p["cli"].is_null());
  // No driver ran, so the latency is a plain 0 and not null, unlike the usage fields checked
  // below.
  EXPECT_EQ(p["latency_ms"], 0);
  EXPECT_EQ(p["is_fallback"], true);
  EXPECT_EQ(p["outcome"], "err:machine_subscription_scope_denied");
  for (const char* key : {"tokens_in", "tokens_out", "cache_read_tokens", "cache_create_tokens", "claude_account_id",
                          "byok_account_id", "cli_excerpt"})
    EXPECT_TRUE(p[key].is_null()) << key;
}

TEST_F(RouteTest, AFailingAuditStoreDoesNotChangeTheRefusal) {
  // The product folder is a file: the audit log cannot be opened.
  auto path = audit::audit_db_path(context_);
  ASSERT_TRUE(path.has_value());
  // The folder has to go before a file can take its name. With a file in that place, no database
  // can be opened beneath it.
  std::filesystem::remove_all(path->parent_path());
  { std::ofstream(path->parent_path()) << "not a folder"; }
  RouterInvokeRequest request;
  // The same kind of call as in the test above, now with a log that cannot be written. The caller
  // must still get the sign-in sentence and not an error about the log.
  IpcError refused = audit_machine_subscription_denied(context_, route("claude-max"), request, 10, false,
                                                       kPrincipalDeniedCode, kSignInDenial);
  EXPECT_EQ(refused.display(), "shell error: " + std::string(kSignInDenial));
}

// ---- failure sentences -----------------------------------------------------------------------------

TEST(AttemptFailure, EveryClassGetsItsSentence) {
  // Kind and message are checked apart because the caller may act on the kind, while the message
  // is what the member reads.
  struct Case {
    std::string provider;
    ProviderError error;
    Kind kind;
    std::string message;
  };
  // The same class is worded by provider. Out of quota keeps its own kind for "claude-max" but is
  // a shell error for Codex and OpenAI. A missing `ANTHROPIC_API_KEY` keeps the kind
  // `ApiKeyMissing` with the bare name, while the two `BYOK_` codes become shell errors with the
  // display text. A transport error also depends on its text: "timed out" is told as a connection
  // problem, but a Claude program that exited with no output is told as a problem answering.
  const std::vector<Case> cases{
      {"openai-codex", ProviderError::out_of_quota(), Kind::Shell, std::string(kCodexAtLimit)},
      {"claude-max", ProviderError::out_of_quota(), Kind::QuotaExhausted,
       "All linked Claude Max accounts are at their usage limit. Link another account in Connect, switch to a lighter "
       "model, or wait for the limit to reset."},
      {"openai-api", ProviderError::out_of_quota(), Kind::Shell,
       "OpenAI has reached its rate or usage limit for now. Wait a few minutes, or choose another model."},
      {"anthropic-api", ProviderError::credential_invalid(), Kind::Shell, std::string(kClaudeKeyRefused)},
      {"google-gemini-api", ProviderError::credential_invalid(), Kind::Shell, std::string(kGeminiKeyRefused)},
      {"openai-api", ProviderError::credential_invalid(), Kind::Shell, std::string(kOpenAiKeyRefused)},
      {"openai-codex", ProviderError::credential_invalid(), Kind::Shell, std::string(kCodexSignInEnded)},
      {"claude-max", ProviderError::credential_invalid(), Kind::NeedsReauth,
       "All linked Claude Max accounts need re-authentication (their sign-in sessions have expired). Open Connect and "
       "re-authenticate the account, or switch to a lighter model."},
      {"ollama", ProviderError::credential_invalid(), Kind::Shell,
       "Ollama refused this request. Change the request or choose another model, then try again."},
      {"google-gemini-cli", ProviderError::credential_invalid(), Kind::Shell,
       "Your Gemini sign-in on this computer has expired. Sign in again in Connect's Gemini section, then try again."},
      {"claude-max", ProviderError::machine_provider_denied("Sign in again."), Kind::Shell, "Sign in again."},
      {"openai-codex", ProviderError::cli_not_detected(), Kind::Shell, std::string(kCodexNotInstalled)},
      {"google-gemini-cli", ProviderError::cli_not_detected(), Kind::Shell, std::string(kGeminiCliNotInstalled)},
      {"claude-max", ProviderError::cli_not_detected(), Kind::Shell, std::string(kClaudeNotInstalled)},
      {"anthropic-api", ProviderError::api_key_missing("ANTHROPIC_API_KEY"), Kind::ApiKeyMissing, "ANTHROPIC_API_KEY"},
      {"anthropic-api", ProviderError::api_key_missing("BYOK_TENANT_MISSING"), Kind::Shell,
       "required API key missing: BYOK_TENANT_MISSING"},
      {"anthropic-api", ProviderError::api_key_missing("BYOK_KEY_MISSING"), Kind::Shell,
       "required API key missing: BYOK_KEY_MISSING"},
      // What the failure table leaves to the display text reaches the member as a sentence.
      {"openai-codex", ProviderError::unclassified_refusal("odd"), Kind::Shell,
       "Codex had a problem answering. Try again in a few minutes, or choose another model."},
      {"openai-api", ProviderError::transport("timed out"), Kind::Shell,
       "Velmoria could not reach OpenAI. Check your internet connection, then try again."},
      {"claude-max", ProviderError::transport("claude CLI failed (exit 1) with no output"), Kind::Shell,
       "Claude had a problem answering. Try again in a few minutes, or choose another model."},
      // A stopped call is the run's own stop, which the run reports.
      {"claude-max", ProviderError::transport(shell::ShellError::stopped().display()), Kind::Shell,
       ProviderError::transport(shell::ShellError::stopped().display()).display()},
      {"anthropic-api", ProviderError::http_status("529: overloaded"), Kind::Shell,
       "Claude is overloaded right now. Try again in a minute, or choose another model."},
      {"openai-api", ProviderError::shape_unexpected("no output"), Kind::Shell,
       "OpenAI answered in a form Velmoria could not read. Try again, or choose another model."},
      {"google-gemini-cli", ProviderError::refusal_banner(), Kind::Shell,
       "Velmoria could not reach Gemini. Check your internet connection, then try again."},
  };
  for (const auto& c : cases) {
    IpcError error = attempt_failure_error(c.provider, c.error);
    EXPECT_EQ(error.kind(), c.kind) << c.provider << " " << c.error.display();
    // The prefix is taken off so that the table can hold just the sentence; `display()` would put
    // text such as "shell error: " before it.
    EXPECT_EQ(error.without_kind_prefix(), c.message) << c.provider << " " << c.error.display();
  }
}

TEST(AttemptFailure, ThePoolSentenceNamesTheLastAccountAndQuotesItsOutput) {
  // The quoted output is trimmed and loses its final full stop, so "  Server busy.  " reads
  // "Server busy" and the sentence's own stop follows the quote. The second argument, "work", is
  // the account that gets named.
  EXPECT_EQ(attempt_failure_error("claude-max", ProviderError::unclassified_refusal("  Server busy.  ", "work")),
            IpcError::max_pool_exhausted(
                "Every linked Claude Max account was tried and each one refused. The last was \"work\", which returned "
                "an error Velmoria could not classify. It said: \"Server busy\". Open Connect to check each account, or "
                "try again."));
  // With no account and no output, the sentence falls back to "One of them" and drops the "It
  // said" part, so it has no empty quotes.
  EXPECT_EQ(pool_sentence(ProviderError::unclassified_refusal("")),
            "Every linked Claude Max account was tried and each one refused. One of them returned an error Velmoria "
            "could not classify. Open Connect to check each account, or try again.");
  // Trimming " . " and removing the stop leaves nothing, which must be treated like no output at
  // all. A check for emptiness made before the clean-up would quote an empty string.
  EXPECT_EQ(pool_sentence(ProviderError::unclassified_refusal(" . ")),
            "Every linked Claude Max account was tried and each one refused. One of them returned an error Velmoria "
            "could not classify. Open Connect to check each account, or try again.");
}

// ---- the attempt -----------------------------------------------------------------------------------

TEST_F(RouteTest, ProvidersWithoutADriverAndNvidiaAreRefusedAndRecorded) {
  // A driver is registered here and fails the test if called. The refusal therefore has to come
  // from the route's id, and not from a gap in the table.
  drivers_.add("nvidia-build", [](const AttemptCall&) -> Expected<DriverOutcome, IpcError> {
    ADD_FAILURE() << "the NVIDIA route never runs";
    return DriverOutcome{};
  });
  RouterInvokeRequest request;
  const std::optional<std::string> tenant;
  const AttemptServices services{context_, drivers_};
  const StopProbe stop = never_stopped();
  // None of these has a driver in the table. "claude-max" is among them to show that a known
  // provider without a driver ends in the same error as an id nobody knows.
  for (std::string provider : {"lmstudio", "nano-banana", "minimax", "claude-max"}) {
    // This entry point does not ask the authorizer: "claude-max" is answered with "unknown
    // provider" although the authorizer passed in would refuse it. The variant with `authorized`
    // in its name, tested at the end, is the one that asks.
    auto answer = attempt_route_with_unit(services, tenant, route(provider), request, 10, true,
                                          fail_closed_authorizer(), nullptr, false, stop);
    ASSERT_FALSE(answer.has_value());
    // LM Studio is found on the computer, so the member reads what to do; an id nobody knows stays as it is.
    EXPECT_EQ(answer.error(), IpcError::shell(provider == "lmstudio" ? std::string(kLmStudioUnsupported)
                                                                     : "unknown provider: " + provider));
  }
  auto nvidia = attempt_route_with_unit(services, tenant, route("nvidia-build"), request, 10, false,
                                        fail_closed_authorizer(), nullptr, false, stop);
  ASSERT_FALSE(nvidia.has_value());
  EXPECT_EQ(nvidia.error(), IpcError::shell(std::string(kNvidiaSentence)));

  auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 5u);
  // The row keeps the technical text even where the member got a friendlier sentence: for
  // "lmstudio" the answer was `kLmStudioUnsupported`, but the log says which id had no driver.
  EXPECT_EQ(rows[0].payload["outcome"], "err:unknown provider: lmstudio");
  EXPECT_EQ(rows[0].payload["is_fallback"], true);
  EXPECT_EQ(rows[4].payload["outcome"], "err:" + std::string(kNvidiaSentence));
}

TEST_F(RouteTest, ASuccessfulAttemptAnswersAndRecordsItsUsage) {
  ProviderResponse served = answer("hello", "claude-sonnet-4");
  served.input_tokens = 12;
  served.output_tokens = 30;
  DriverOutcome extra;
  // Which stored key served is known to the driver alone, so it comes back in the outcome and is
  // copied into the row from there.
  extra.byok_account_id = "key-1";
  drivers_.add("anthropic-api", scripted(served, 250ms, extra));
  RouterInvokeRequest request;
  request.category = PresetCategory::Strategy;
  auto answer_or = attempt_route_with_unit(AttemptServices{context_, drivers_}, std::nullopt, route("anthropic-api", "sonnet"),
                                           request, 99, false, fail_closed_authorizer(), nullptr, false, never_stopped());
  ASSERT_TRUE(answer_or.has_value()) << answer_or.error().display();
  // The answer names the model the provider reported, "claude-sonnet-4", not the "sonnet" that was
  // asked for. The 250 is the scripted delay on the fake clock, and the last value is empty
  // because the driver gave no finish reason.
  EXPECT_EQ(*answer_or, (RouterInvokeResponse{"hello", "anthropic-api", "claude-sonnet-4", 250, false, std::nullopt}));
  // The budget given to the attempt reaches the driver unchanged; choosing it is left to the
  // decision above this level.
  EXPECT_EQ(budgets_, std::vector<std::uint32_t>{99});
  auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].payload["outcome"], "ok:claude-sonnet-4");
  // The row holds both names: `model` is the one requested and the outcome carries the one that
  // served, so a substitution by the provider can be seen in the log.
  EXPECT_EQ(rows[0].payload["model"], "sonnet");
  EXPECT_EQ(rows[0].payload["latency_ms"], 250);
  EXPECT_EQ(rows[0].payload["tokens_in"], 12);
  EXPECT_EQ(rows[0].payload["tokens_out"], 30);
  EXPECT_EQ(rows[0].payload["byok_account_id"], "key-1");
}

TEST_F(RouteTest, FailuresAndEarlyRefusalsOfDriversAreRecordedThenAnswered) {
  // The two failures take different paths. This one is a provider error inside the outcome and
  // gets its sentence from the failure table; the next driver returns the outer error, which is
  // passed on as it stands.
  drivers_.add("google-gemini-api", scripted(std::unexpected(ProviderError::credential_invalid())));
  drivers_.add("openai-codex", [](const AttemptCall&) -> Expected<DriverOutcome, IpcError> {
    return std::unexpected(IpcError::shell(std::string(kAccountNotGranted)));
  });
  DriverOutcome backup;
  // The attempt itself is started as a primary one, with false for fallback. The driver's flag
  // alone must turn `used_fallback` on, here for a second Claude account.
  backup.extra_fallback = true;
  backup.claude_account_id = "second";
  drivers_.add("claude-max", scripted(answer("ok", "sonnet"), 0ms, backup));
  const AttemptServices services{context_, drivers_};
  RouterInvokeRequest request;
  auto gemini = attempt_route_with_unit(services, std::nullopt, route("google-gemini-api"), request, 1, false,
                                        fail_closed_authorizer(), nullptr, false, never_stopped());
  EXPECT_EQ(gemini.error(), IpcError::shell(std::string(kGeminiKeyRefused)));
  auto codex = attempt_route_with_unit(services, std::nullopt, route("openai-codex"), request, 1, false,
                                       fail_closed_authorizer(), nullptr, false, never_stopped());
  EXPECT_EQ(codex.error(), IpcError::shell(std::string(kAccountNotGranted)));
  auto claude = attempt_route_with_unit(services, std::nullopt, route("claude-max", "sonnet", CliKind::Claude), request,
                                        1, false, fail_closed_authorizer(), nullptr, false, never_stopped());
  ASSERT_TRUE(claude.has_value());
  EXPECT_TRUE(claude->used_fallback);  // a backup account served

  auto rows = audit_rows();
  ASSERT_EQ(rows.size(), 3u);
  // The row keeps the provider error's own text, while the caller above received
  // `kGeminiKeyRefused` for the same failure.
  EXPECT_EQ(rows[0].payload["outcome"], "err:account credential invalid \u2014 rotate to next account");
  EXPECT_EQ(rows[1].payload["outcome"], "err:" + std::string(kAccountNotGranted));
  EXPECT_EQ(rows[2].payload["claude_account_id"], "second");
  EXPECT_EQ(rows[2].payload["cli"], "claude");
}

// ---- span and run roll-up ---------------------------------------------------------------------

class RecordingExporter final : public telemetry::otel::SpanExporter {
 public:
  // Copies the span, because the argument is a reference that need not outlive the call.
  void export_span(const telemetry::otel::SpanData& span, const telemetry::otel::Attributes&) override {
    std::lock_guard lock(mutex_);
    spans_.push_back(span);
  }
  // Returns a copy made under the lock, so the test does not hold a reference into a vector that
  // could still grow.
  std::vector<telemetry::otel::SpanData> spans() {
    std::lock_guard lock(mutex_);
    return spans_;
  }

 private:
  std::mutex mutex_;
  std::vector<telemetry::otel::SpanData> spans_;
};

TEST_F(RouteTest, EachCompletedAttemptRecordsOneSpanAndFeedsTheRunRollup) {
  namespace otel = telemetry::otel;
  auto exporter = std::make_shared<RecordingExporter>();
  // The provider is installed for the whole process and not for this fixture, which is why the
  // test puts back a null one once its attempts are done.
  otel::install_provider(std::make_shared<otel::TracerProvider>(
      context_, otel::default_resource(), otel::Sampler{}, otel::SpanLimits{},
      std::vector<std::shared_ptr<otel::SpanExporter>>{exporter}));
  // Gives the spans a fixed starting time. It is set before the first attempt; after that only the
  // scripted delays move the clock.
  clock_->set(std::chrono::system_clock::time_point(std::chrono::hours(1000)));

  ProviderResponse served = answer("hi", "claude-sonnet-4");
  served.input_tokens = 12;
  served.output_tokens = 30;
  served.finish_reason = "end_turn";
  drivers_.add("anthropic-api", scripted(served, 1500ms));
  drivers_.add("openai-api", scripted(std::unexpected(ProviderError::out_of_quota())));
  const AttemptServices services{context_, drivers_};
  RouterInvokeRequest request;
  // A recognisable prompt, so that the exported span can be searched for it below.
  request.system = "secret system prompt";

  telemetry::RunRollup rollup;
  {
    // While this object lives, attempts add their tokens to `rollup`. The inner block ends it
    // before the later attempt, which has to leave the total alone.
    telemetry::RunRollupScope scope(rollup);
    const auto served_reply = attempt_route_with_unit(services, std::nullopt, route("anthropic-api", "sonnet"), request,
                                                      64, false, fail_closed_authorizer(), nullptr, false,
                                                      never_stopped());
    ASSERT_TRUE(served_reply);
    // The finish reason reaches the caller, which tells a reply cut at the output limit by it.
    EXPECT_EQ(served_reply->finish_reason, "end_turn");
    ASSERT_FALSE(attempt_route_with_unit(services, std::nullopt, route("openai-api", "gpt-5-mini"), request, 64, false,
                                         fail_closed_authorizer(), nullptr, false, never_stopped()));
    // The refused provider without a driver is tried as well, to show that it adds neither tokens
    // nor a span.
    ASSERT_FALSE(attempt_route_with_unit(services, std::nullopt, route("lmstudio"), request, 64, false,
                                         fail_closed_authorizer(), nullptr, false, never_stopped()));
  }
  // 12 input and 30 output tokens from the one served attempt make 42; the quota failure and the
  // refused route add nothing.
  EXPECT_EQ(rollup.tokens, 42u);
  // Outside a run nothing is added anywhere.
  ASSERT_TRUE(attempt_route_with_unit(services, std::nullopt, route("anthropic-api", "sonnet"), request, 64, false,
                                      fail_closed_authorizer(), nullptr, false, never_stopped()));
  // The attempt after the scope served another 42 tokens, so a total of 84 here would mean that it
  // was still counted.
  EXPECT_EQ(rollup.tokens, 42u);
  // Takes the exporter out again, so that attempts in later tests do not record into this one.
  otel::install_provider(nullptr);

  auto spans = exporter->spans();
  // The three are the served attempt, the quota failure and the served attempt outside the run, in
  // that order. A span does not need a run around it; only the token total does.
  ASSERT_EQ(spans.size(), 3u);  // the refused "lmstudio" attempt records none
  const otel::SpanData& ok = spans[0];
  EXPECT_EQ(ok.name, "chat sonnet");
  // Both ends come from the fake clock, so the length is exactly the scripted 1500ms, or
  // 1,500,000,000 nanoseconds, however long the test really takes.
  EXPECT_EQ(ok.end_unix_nanos - ok.start_unix_nanos, std::chrono::nanoseconds(1500ms).count());
  EXPECT_EQ(ok.status, otel::StatusCode::Ok);
  // The model in the span is the requested "sonnet", as in the name "chat sonnet", although the
  // provider reported "claude-sonnet-4".
  const otel::Attributes expected{{"gen_ai.system", std::string("anthropic")},
                                  {"gen_ai.request.model", std::string("sonnet")},
                                  {"gen_ai.request.max_tokens", std::int64_t{64}},
                                  {"gen_ai.usage.input_tokens", std::int64_t{12}},
                                  {"gen_ai.usage.output_tokens", std::int64_t{30}},
                                  {"gen_ai.response.finish_reasons", std::vector<std::string>{"end_turn"}}};
  EXPECT_EQ(ok.attributes, expected);
  const Json otlp = otel::otlp_request(ok, {});
  EXPECT_NE(otlp.dump().find(R"({"arrayValue":{"values":[{"stringValue":"end_turn"}]}})"), std::string::npos);
  // The span describes the call by its sizes and names; the prompt itself must not leave with the
  // exported data.
  EXPECT_EQ(otlp.dump().find("secret system prompt"), std::string::npos);

  const otel::SpanData& failed = spans[1];
  EXPECT_EQ(failed.name, "chat gpt-5-mini");
  EXPECT_EQ(failed.status, otel::StatusCode::Error);
  // The status message is a fixed class name and not the provider's text, and `error.type` repeats
  // it, so failures can be grouped by it.
  EXPECT_EQ(failed.status_message, "quota_exhausted");
  EXPECT_EQ(failed.attributes.at(0), (otel::Attribute{"gen_ai.system", std::string("openai")}));
  EXPECT_EQ(failed.attributes.back(), (otel::Attribute{"error.type", std::string("quota_exhausted")}));
  // A served call with usage and a finish reason has six attributes, this one four: a failure has
  // no token counts or finish reason to report.
  EXPECT_EQ(failed.attributes.size(), 4u);
}

// ---- finished sentences and the honest failure -----------------------------------------------------

TEST(HonestFailure, FinishedSentencesPassAndEverythingElseIsSummed) {
  // Walks the list itself, so a sentence added to it is covered without a change to this loop.
  for (auto sentence : kFinishedSentences)
    EXPECT_TRUE(finished_sentence(IpcError::shell(std::string(sentence))).has_value()) << sentence;
  // The set drops repeats, so this counts the distinct sentences. Adding a new one to the list
  // means raising the 20 here.
  EXPECT_EQ(std::set<std::string_view>(kFinishedSentences.begin(), kFinishedSentences.end()).size(), 20u);
  // These three kinds pass whatever their text is, even "x". A shell error has to earn it by its
  // wording.
  EXPECT_TRUE(finished_sentence(IpcError::quota_exhausted("x")).has_value());
  EXPECT_TRUE(finished_sentence(IpcError::needs_reauth("x")).has_value());
  EXPECT_TRUE(finished_sentence(IpcError::max_pool_exhausted("x")).has_value());
  // The match is exact: one trailing space is enough to lose it, and so is the same sentence under
  // the runtime kind on the next line. Editing a sentence where it is returned but not in the list
  // would have the same effect.
  EXPECT_FALSE(finished_sentence(IpcError::shell(std::string(kClaudeNotInstalled) + " ")).has_value());
  EXPECT_FALSE(finished_sentence(IpcError::runtime(std::string(kClaudeNotInstalled))).has_value());
  EXPECT_FALSE(finished_sentence(IpcError::api_key_missing("ANTHROPIC_API_KEY")).has_value());
  EXPECT_FALSE(finished_sentence(std::nullopt).has_value());

  const IpcError quota = IpcError::quota_exhausted("limit");
  const IpcError transport = IpcError::shell("transport error: refused");
  const IpcError missing = IpcError::api_key_missing("ANTHROPIC_API_KEY");
  const IpcError codex_missing = IpcError::shell(std::string(kCodexNotInstalled));
  const IpcError reach = IpcError::shell(std::string(kCouldNotReach));
  const IpcError nothing = IpcError::shell(std::string(kNothingToUse));
  struct Case {
    std::optional<IpcError> primary, fallback;
    IpcError expected;
  };
  // A finished sentence wins, the primary's before the fallback's: with `codex_missing` first and
  // `quota` second, the primary's is kept. Without one, the outcome depends on what went wrong.
  // Missing keys or no route at all give `nothing`, while a transport failure on either side gives
  // `reach`, since something was set up but could not be used.
  const std::vector<Case> cases{
      {quota, transport, quota},          {transport, codex_missing, codex_missing},
      {missing, missing, nothing},        {missing, transport, reach},
      {std::nullopt, std::nullopt, nothing}, {std::nullopt, missing, nothing},
      {transport, std::nullopt, reach},   {codex_missing, quota, codex_missing},
  };
  for (const auto& c : cases) EXPECT_EQ(honest_route_failure(c.primary, c.fallback), c.expected) << c.expected.display();

  // A failure worded from its class is said when no route has a finished sentence, the primary's first.
  const IpcError busy = IpcError::shell("Claude is overloaded right now. Try again in a minute, or choose another model.");
  const IpcError away = IpcError::shell("Velmoria could not reach OpenAI. Check your internet connection, then try again.");
  // A finished sentence beats one worded from its class even when the latter belongs to the
  // primary. Only when neither side is finished does the primary's wording come first, as in the
  // pair `busy` and `away` below.
  EXPECT_EQ(honest_route_failure(busy, codex_missing), codex_missing);
  EXPECT_EQ(honest_route_failure(missing, busy), busy);
  EXPECT_EQ(honest_route_failure(busy, away), busy);
  // The primary's raw "transport error: refused" is not worded for a member, so the fallback's
  // readable sentence is taken.
  EXPECT_EQ(honest_route_failure(transport, away), away);
  EXPECT_FALSE(finished_sentence(busy).has_value());

  // An account out of credit or not permitted is that account's own state: it is said before
  // another route's account that was never set up.
  const IpcError credit = IpcError::shell(
      "Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in the account's "
      "billing settings, or choose another model.");
  const IpcError not_permitted = IpcError::shell(
      "Claude did not permit this request: Your organization has no access to opus. Check what the account may use, "
      "or choose another model.");
  const IpcError codex_signed_out = IpcError::shell(std::string(kCodexNotSignedIn));
  // Here the primary's account state is kept although the fallback has a finished sentence, which
  // is where it differs from `busy` in the checks above. As a fallback it is still chosen over a
  // raw transport error or a missing key.
  const std::vector<Case> account_cases{
      {credit, codex_signed_out, credit},          {not_permitted, codex_signed_out, not_permitted},
      {credit, codex_missing, credit},             {transport, credit, credit},
      {not_permitted, quota, not_permitted},       {missing, not_permitted, not_permitted},
      // What stays as it was: a primary's own finished sentence first, and a failure that is
      // only busy or out of reach still yields to a finished one.
      {codex_signed_out, credit, codex_signed_out}, {quota, credit, quota},
      {busy, codex_signed_out, codex_signed_out},  {away, codex_missing, codex_missing},
  };
  for (const auto& c : account_cases)
    EXPECT_EQ(honest_route_failure(c.primary, c.fallback), c.expected) << c.expected.display();
  // The account state is recognised by more than its opening words: "Claude cannot answer." alone
  // does not count, and neither does the full credit text under the runtime kind.
  for (const IpcError& other : {busy, away, IpcError::shell("Claude cannot answer."),
                                IpcError::runtime(credit.without_kind_prefix())})
    EXPECT_FALSE(finished_sentence(other).has_value()) << other.display();
}

// ---- the decision ----------------------------------------------------------------------------------

struct DecisionCase {
  std::string name;
  // Changes a request that already has the category Judgment and the user text "hi", so a case
  // states only what is special about it.
  std::function<void(RouterInvokeRequest&)> request;
  Preset preset;
  // The providers that get a driver in this case. A provider left out has none, so reaching it
  // ends in "unknown provider".
  std::vector<std::pair<std::string, ProviderResult>> drivers;
  // What the scope question answers for this case; true takes the machine-subscription routes out
  // of the choice.
  bool scope_denied = false;
  std::optional<std::string> authorizer_denial;  // none: allows
  // When set, reading the governance fails with this text, and the whole call must end there.
  std::optional<std::string> governance_failure;
  bool china = false;
  // expected
  std::string answer;  // the text served, or the error's display text
  // The providers whose driver really ran, in order. It can be shorter than the audit list,
  // because a refused route is recorded without running a driver.
  std::vector<std::string> attempted;
  // One entry for each stored row. A denied scope is recorded once, even for a preset with two
  // machine routes, while a denying authorizer is recorded for each route it refused. A route
  // skipped for its scope leaves no row when another route can still run.
  std::vector<std::string> audit_outcomes;
  bool used_fallback = false;
  // Left empty, the budget is not checked. Otherwise it is what the first driver must have
  // received.
  std::optional<std::uint32_t> budget = std::nullopt;
};

TEST_F(RouteTest, DecisionTable) {
  const ProviderResult transport = std::unexpected(ProviderError::transport("refused"));
  const ProviderResult missing_key = std::unexpected(ProviderError::api_key_missing("ANTHROPIC_API_KEY"));
  const Preset claude_then_api{PresetCategory::Judgment, "J", route("claude-max", "sonnet", CliKind::Claude),
                               route("anthropic-api", "sonnet")};
  const Preset api_then_codex{PresetCategory::Judgment, "J", route("anthropic-api", "sonnet"), route("openai-codex")};
  // Both routes run on this computer's own sign-ins, so when the scope or the authorizer says no
  // there is nothing left to fall back to.
  const Preset machines_only{PresetCategory::Judgment, "J", route("claude-max", "sonnet"), route("google-gemini-cli")};
  const Preset claude_then_codex{PresetCategory::Judgment, "J", route("claude-max", "sonnet", CliKind::Claude),
                                 route("openai-codex")};
  // For "claude-max" an unclassified refusal usually ends in the sentence about the whole pool.
  // The 402 in this text makes it the sentence about the credit balance instead, the one that has
  // to win over the fallback's sign-in message.
  const ProviderResult out_of_credit =
      std::unexpected(ProviderError::unclassified_refusal("API Error: 402", "default"));
  const ProviderResult codex_signed_out =
      std::unexpected(ProviderError::machine_provider_denied(std::string(kCodexNotSignedIn)));
  // The only route is subject to the residency rule, so with `allow_china_egress` false the preset
  // has routes but none that may run. That must be told apart from `empty`, which has none at all.
  const Preset china_only{PresetCategory::Judgment, "J", route("minimax"), std::nullopt};
  const Preset empty{PresetCategory::Judgment, "J", std::nullopt, std::nullopt};
  const std::string scope = "shell error: " + std::string(kScopeDenial);
  auto tenant = [](RouterInvokeRequest& r) { r.tenant_id = "acme"; };
  // Captures the name by value because the returned function is stored in the table and called
  // later. Passing " openai-codex " with its spaces checks that the pin is trimmed on this path
  // too.
  auto pin = [](std::string p) { return [p](RouterInvokeRequest& r) { r.tenant_id = "acme"; r.provider_override = p; }; };

  // A pin changes the outcome most: the preset's fallback is not tried, and the error says the run
  // was pinned and then gives the reason. The two "minimax" pins show the order of the checks:
  // with egress denied the call ends before an attempt and no row is stored, and with it allowed
  // the attempt runs and records "unknown provider". A Claude account choice is checked before the
  // routes, so a denial stops the call although the preset's API driver would have answered.
  const std::vector<DecisionCase> cases{
      {"primary serves", tenant, api_then_codex, {{"anthropic-api", answer("a", "sonnet")}}, false, std::nullopt,
       std::nullopt, false, "a", {"anthropic-api"}, {"ok:sonnet"}, false, 4096},
      {"fallback serves after a failure", tenant, claude_then_api,
       {{"claude-max", transport}, {"anthropic-api", answer("b", "sonnet")}}, false, std::nullopt, std::nullopt, false,
       "b", {"claude-max", "anthropic-api"}, {"err:transport error: refused", "ok:sonnet"}, true},
      {"quota keeps its kind", tenant, claude_then_api,
       {{"claude-max", std::unexpected(ProviderError::out_of_quota())}, {"anthropic-api", transport}}, false,
       std::nullopt, std::nullopt, false,
       "All linked Claude Max accounts are at their usage limit. Link another account in Connect, switch to a lighter "
       "model, or wait for the limit to reset.",
       {"claude-max", "anthropic-api"}, {"err:account out of quota \u2014 rotate to next account", "err:transport error: refused"}},
      {"two missing keys", tenant, api_then_codex, {{"anthropic-api", missing_key}, {"openai-codex", missing_key}},
       false, std::nullopt, std::nullopt, false, "shell error: " + std::string(kNothingToUse),
       {"anthropic-api", "openai-codex"}, {"err:required API key missing: ANTHROPIC_API_KEY",
                                           "err:required API key missing: ANTHROPIC_API_KEY"}},
      {"missing key then unclassified", tenant, api_then_codex,
       {{"anthropic-api", missing_key}, {"openai-codex", transport}}, false, std::nullopt, std::nullopt, false,
       "shell error: Codex had a problem answering. Try again in a few minutes, or choose another model.",
       {"anthropic-api", "openai-codex"},
       {"err:required API key missing: ANTHROPIC_API_KEY", "err:transport error: refused"}},
      {"scope denied runs only the API fallback", tenant, claude_then_api, {{"anthropic-api", answer("c", "sonnet")}},
       true, std::nullopt, std::nullopt, false, "c", {"anthropic-api"}, {"ok:sonnet"}, true},
      {"scope denied with only machine routes", tenant, machines_only, {}, true, std::nullopt, std::nullopt, false,
       scope, {}, {"err:machine_subscription_scope_denied"}},
      {"no tenant is scope denied", [](RouterInvokeRequest& r) { r.tenant_id = "   "; }, machines_only, {}, true,
       std::nullopt, std::nullopt, false, scope, {}, {"err:machine_subscription_scope_denied"}},
      {"authorizer denies the machine route", tenant, machines_only, {{"google-gemini-cli", answer("x", "g")}}, false,
       std::string(kSignInDenial), std::nullopt, false, "shell error: " + std::string(kSignInDenial), {},
       {"err:machine_subscription_principal_denied", "err:machine_subscription_principal_denied"}},
      {"pinned failure never falls back", pin("claude-max"), claude_then_api,
       {{"claude-max", std::unexpected(ProviderError::cli_not_detected())}, {"anthropic-api", answer("no", "no")}},
       false, std::nullopt, std::nullopt, false,
       "shell error: this run was pinned to Claude, so it did not fall back to another provider. Claude Code is "
       "not installed on this computer.",
       {"claude-max"}, {"err:CLI not detected on this system"}},
      {"pinned machine provider under a denied scope", pin(" openai-codex "), claude_then_api, {}, true, std::nullopt,
       std::nullopt, false, scope, {}, {"err:machine_subscription_scope_denied"}},
      {"pinned china provider refused", pin("minimax"), claude_then_api, {}, false, std::nullopt, std::nullopt, false,
       "shell error: minimax is residency-denied by this workspace's policy (allow_china_egress=false), so it cannot "
       "be pinned for this run",
       {}, {}},
      {"pinned china provider allowed reaches the attempt", pin("minimax"), claude_then_api, {}, false, std::nullopt,
       std::nullopt, true,
       "shell error: this run was pinned to minimax, so it did not fall back to another provider. unknown provider: "
       "minimax",
       {}, {"err:unknown provider: minimax"}},
      {"every route residency-denied", tenant, china_only, {}, false, std::nullopt, std::nullopt, false,
       "shell error: all configured routes for Judgment are residency-denied by governance (allow_china_egress=false)",
       {}, {}},
      {"governance failure stops everything", tenant, api_then_codex, {{"anthropic-api", answer("a", "s")}}, false,
       std::nullopt, "governance tenant mismatch: requested acme, received other", false,
       "tenant error: runtime response malformed: governance tenant mismatch: requested acme, received other", {}, {}},
      {"claude account choice under a denied scope",
       [](RouterInvokeRequest& r) { r.tenant_id = "acme"; r.account_id = "slot-1"; }, api_then_codex,
       {{"anthropic-api", answer("a", "s")}}, true, std::nullopt, std::nullopt, false, scope, {},
       {"err:machine_subscription_scope_denied"}},
      {"claude account choice refused by the authorizer",
       [](RouterInvokeRequest& r) { r.tenant_id = "acme"; r.account_id = "slot-1"; }, api_then_codex,
       {{"anthropic-api", answer("a", "s")}}, false, std::string(kOwnerMismatch), std::nullopt, false,
       "shell error: " + std::string(kOwnerMismatch), {}, {"err:machine_subscription_principal_denied"}},
      {"a preset without routes", tenant, empty, {}, false, std::nullopt, std::nullopt, false,
       "shell error: " + std::string(kNothingToUse), {}, {}},
      {"an account out of credit is said before a program never signed in", tenant, claude_then_codex,
       {{"claude-max", out_of_credit}, {"openai-codex", codex_signed_out}}, false, std::nullopt, std::nullopt, false,
       "shell error: Claude cannot answer: the account's credit balance is too low. Add credit or change the plan in "
       "the account's billing settings, or choose another model.",
       {"claude-max", "openai-codex"}, {"err:provider returned an unclassified refusal banner: API Error: 402",
        "err:machine-provider authorization denied: The Codex account this run used is not signed in, so your work "
        "was not sent to it."}},
      {"budget zero is a value", [](RouterInvokeRequest& r) { r.max_tokens = 0; r.effort = router::ReasoningEffort::Max; },
       api_then_codex, {{"anthropic-api", answer("a", "s")}}, false, std::nullopt, std::nullopt, false, "a",
       {"anthropic-api"}, {"ok:s"}, false, 0},
      {"budget from the effort", [](RouterInvokeRequest& r) { r.effort = router::ReasoningEffort::High; },
       api_then_codex, {{"anthropic-api", answer("a", "s")}}, false, std::nullopt, std::nullopt, false, "a",
       {"anthropic-api"}, {"ok:s"}, false, 8192},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh audit log (with its head anchor, else the new log would record the lost rows) and
    // driver table per case.
    if (auto path = audit::audit_db_path(context_)) {
      // The names ending in "-wal" and "-shm" are SQLite's side files. They have to go with the
      // database, since they can hold or describe content of the old one.
      for (const char* suffix : {"", ".anchor", "-wal", "-shm"}) std::filesystem::remove(path->string() + suffix);
    }
    calls_.clear();
    budgets_.clear();
    // A driver left from an earlier case could answer a route that this case expects to fail, so
    // the table starts empty.
    drivers_ = DriverTable{};
    for (const auto& [provider, result] : c.drivers) drivers_.add(provider, scripted(result));

    int governance_calls = 0;
    std::vector<std::optional<std::string>> scope_asked;
    // The first preset is for another category and points at "x", which has no driver. Taking the
    // first preset instead of the one matching Judgment would show up as a wrong answer in each
    // case that expects its own preset to be served.
    RouteServices services{
        context_, drivers_, [&] { return std::vector<Preset>{Preset{PresetCategory::Code, "C", route("x"), std::nullopt}, c.preset}; },
        [&](std::string_view tenant_id) -> Expected<EffectiveGovernance, runtime::RuntimeError> {
          ++governance_calls;
          // The requests set either "acme" or a tenant that is blank or missing, so being called
          // with something else means that a blank id got this far.
          EXPECT_EQ(tenant_id, "acme");
          if (c.governance_failure) return std::unexpected(runtime::RuntimeError(runtime::RuntimeError::Malformed{*c.governance_failure}));
          EffectiveGovernance g;
          // The governance answer carries the tenant id it was read for; here it echoes the one
          // requested, so the two agree.
          g.tenant_id = std::string(tenant_id);
          g.allow_china_egress = c.china;
          return g;
        },
        [&](const std::optional<std::string>& tenant_id) {
          // Notes the argument as well as answering, so the checks below can tell how often the
          // question was asked and with which id.
          scope_asked.push_back(tenant_id);
          return c.scope_denied;
        }};
    // Returning nothing allows the call; returning a sentence denies it, and that sentence is what
    // the member reads.
    RunAuthorizer authorizer([&]() -> std::optional<std::string> { return c.authorizer_denial; });

    RouterInvokeRequest request;
    request.category = PresetCategory::Judgment;
    request.user = "hi";
    c.request(request);
    auto answered = route_text_authorized(services, request, authorizer);

    // Served text and error text share one field of the table, so each case states a single
    // expected string. The error side is the full display text with its kind prefix.
    EXPECT_EQ(answered ? answered->text : answered.error().display(), c.answer);
    if (answered) {
      EXPECT_EQ(answered->used_fallback, c.used_fallback);
    }
    EXPECT_EQ(calls_, c.attempted);
    std::vector<std::string> outcomes;
    for (const auto& row : audit_rows()) outcomes.push_back(row.payload.at("outcome").get<std::string>());
    EXPECT_EQ(outcomes, c.audit_outcomes);
    // The scope is asked once per call, even for a preset with two machine routes, so both routes
    // are judged by the same answer.
    ASSERT_EQ(scope_asked.size(), 1u);
    // The question gets the trimmed id, and an id of only spaces arrives as none, so "   " and a
    // missing tenant are handled alike.
    EXPECT_EQ(scope_asked[0], trimmed_nonblank(request.tenant_id));
    // Governance belongs to a tenant, so a request without one must not cause a read. With one it
    // is read a single time, not once per route.
    EXPECT_EQ(governance_calls, trimmed_nonblank(request.tenant_id) ? 1 : 0);
    // The cases cover three sources of the budget. An explicit `max_tokens` wins, even 0 and even
    // with the effort at Max; without it the effort decides, with High giving 8192 and the default
    // effort 4096.
    if (c.budget) {
      ASSERT_FALSE(budgets_.empty());
      EXPECT_EQ(budgets_[0], *c.budget);
    }
  }
}

TEST_F(RouteTest, TheFailClosedAuthorizerRefusesEveryMachineRoute) {
  // A working driver is registered, so the refusal below cannot come from a missing one. The empty
  // `calls_` then shows that the authorizer was asked before the driver could run.
  drivers_.add("claude-max", scripted(answer("never", "sonnet")));
  RouterInvokeRequest request;
  request.tenant_id = "acme";
  auto refused = attempt_route_authorized_with_unit(AttemptServices{context_, drivers_}, request.tenant_id,
                                                    route("claude-max"), request, 1, false, fail_closed_authorizer(),
                                                    nullptr, false, never_stopped());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), IpcError::shell(std::string(kSignInDenial)));
  EXPECT_TRUE(calls_.empty());
  // Other providers never ask it.
  drivers_.add("ollama", scripted(answer("local", "llama")));
  // The same refusing authorizer is passed for "ollama", and the call is served. Only routes that
  // use a machine subscription are put to it, so a local model keeps working without a sign-in.
  auto local = attempt_route_authorized_with_unit(AttemptServices{context_, drivers_}, request.tenant_id, route("ollama"),
                                                  request, 1, false, fail_closed_authorizer(), nullptr, false,
                                                  never_stopped());
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->text, "local");
}

}  // namespace
}  // namespace velmoria::router_invoke
