// The runtime endpoint, the transport rule, authorised requests over real loopback HTTP, the bearer
// of a named tenant, and the conversion of runtime failures into command errors.
#include <gtest/gtest.h>

#include <set>

#include "runtime/client.h"
#include "runtime/refusals.h"
#include "runtime_fixture.h"
#include "support/endless_server.h"

namespace velmoria::runtime {
namespace {

using namespace velmoria::testing;

const std::string kRefusalTail =
    "; point VELMORIA_RUNTIME_URL at an https:// URL (http:// is accepted only for 127.0.0.1, ::1 or localhost)";

// The host is passed with its quotation marks already on, as the message shows it; an IPv6 host
// keeps its brackets inside them.
std::string plaintext_refusal(std::string_view quoted_host) {
  return "insecure runtime transport: refusing to put a tenant credential on plaintext transport to non-loopback host " +
         std::string(quoted_host) + kRefusalTail;
}

std::string invalid_url(std::string_view value) {
  return "insecure runtime transport: VELMORIA_RUNTIME_URL is not a valid runtime URL: " + std::string(value);
}

std::string no_query(std::string_view value) {
  return invalid_url(value) + " (a base URL carries no query or fragment)";
}

TEST(RuntimeBaseUrl, UnsetUsesTheHttpsDefault) {
  // With no variable set, the built-in address must meet the same demands as a configured one:
  // https, and no trailing slash, because routes that begin with a slash are appended to it.
  Context context = context_with({});
  auto url = runtime_base_url(context);
  ASSERT_TRUE(url) << url.error().display();
  EXPECT_EQ(*url, default_runtime_url());
  EXPECT_TRUE(url->starts_with("https://"));
  EXPECT_FALSE(url->ends_with("/"));
}

TEST(RuntimeBaseUrl, ReadsTheVariableOnEveryCall) {
  // The test keeps its own handle on the environment so that it can change the variable after the
  // context is built. A value cached at the first call would let the second, refused address pass
  // as the first one.
  auto env = std::make_shared<MapEnvironment>();
  Context context(env, std::make_shared<SystemClock>());
  env->set("VELMORIA_RUNTIME_URL", "https://one.example");
  EXPECT_EQ(runtime_base_url(context).value(), "https://one.example");
  env->set("VELMORIA_RUNTIME_URL", "http://10.0.0.1");
  EXPECT_FALSE(runtime_base_url(context).has_value());
  env->unset("VELMORIA_RUNTIME_URL");
  EXPECT_EQ(runtime_base_url(context).value(), default_runtime_url());
}

struct UrlCase {
  std::string value;
  std::string expected;  // the base URL, or the error's display text
  bool accepted;
};

TEST(RuntimeBaseUrl, AppliesTheTransportRule) {
  const std::vector<UrlCase> cases = {
      {"https://runtime.example.com///", "https://runtime.example.com", true},
      {"https://runtime.example.com/api/v2/", "https://runtime.example.com/api/v2", true},
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123", true},
      {"http://127.0.0.1", "http://127.0.0.1", true},
      {"http://localhost:9", "http://localhost:9", true},
      {"http://LocalHost/", "http://LocalHost", true},
      {"http://[::1]:4000//", "http://[::1]:4000", true},
      {"HTTPS://Runtime.Example.com", "HTTPS://Runtime.Example.com", true},
      {"http://192.168.1.20", plaintext_refusal("\"192.168.1.20\""), false},
      {"http://runtime.example.com:80/", plaintext_refusal("\"runtime.example.com\""), false},
      {"http://localhost.example", plaintext_refusal("\"localhost.example\""), false},
      {"http://[::ffff:127.0.0.1]", plaintext_refusal("\"[::ffff:127.0.0.1]\""), false},
      {"ftp://127.0.0.1", plaintext_refusal("\"127.0.0.1\""), false},
      {"ws://runtime.example.com", plaintext_refusal("\"runtime.example.com\""), false},
      {"", invalid_url(""), false},
      {"runtime.example.com", invalid_url("runtime.example.com"), false},
      {"https://", invalid_url("https:"), false},  // the trailing slashes go before the check
      {"https://bad host.example", invalid_url("https://bad host.example"), false},
      {" https://runtime.example.com", invalid_url(" https://runtime.example.com"), false},
      // Routes are appended to the base as text, so a query or a fragment would swallow them.
      {"https://runtime.example.com/api?tenant=1", no_query("https://runtime.example.com/api?tenant=1"), false},
      {"http://127.0.0.1:8123/?", no_query("http://127.0.0.1:8123/?"), false},
      {"https://runtime.example.com#frag", no_query("https://runtime.example.com#frag"), false},
      {"https://runtime.example.com/#/", no_query("https://runtime.example.com/#"), false},
  };
  for (const auto& c : cases) {
    Context context = context_with({{"VELMORIA_RUNTIME_URL", c.value}});
    auto url = runtime_base_url(context);
    if (c.accepted) {
      ASSERT_TRUE(url) << c.value << ": " << url.error().display();
      EXPECT_EQ(*url, c.expected) << c.value;
    } else {
      ASSERT_FALSE(url) << c.value << " was accepted as " << *url;
      // The error type is checked besides the text, because bad syntax and plaintext transport
      // both have to arrive as InsecureTransport.
      EXPECT_TRUE(url.error().is<RuntimeError::InsecureTransport>()) << c.value;
      EXPECT_EQ(url.error().display(), c.expected) << c.value;
    }
  }
}

TEST(RuntimeBaseUrl, NonUtf8ValueFallsBackToTheDefault) {
  // Read as text, this address would be refused for its plaintext host. Getting the default shows
  // that a value with invalid UTF-8 counts as not set at all.
  Context context = context_with({{"VELMORIA_RUNTIME_URL", "http://10.0.0.1/\xff"}});
  EXPECT_EQ(runtime_base_url(context).value(), default_runtime_url());
}

TEST(SecureRuntimeUrl, LoopbackHostsAreExactTexts) {
  struct Case {
    std::string host;
    bool loopback;
  };
  for (const Case& c : {Case{"127.0.0.1", true}, Case{"::1", true}, Case{"[::1]", true}, Case{"LOCALHOST", true},
                        Case{"localHost", true}, Case{"127.0.0.2", false}, Case{"::1 ", false},
                        Case{"localhost.", false}, Case{"[0:0:0:0:0:0:0:1]", false}, Case{"", false}})
    EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
  // The parser writes an IPv6 loopback in its short form, which passes.
  EXPECT_TRUE(secure_runtime_url("http://[0:0::1]:8080"));
}

class AuthorisedRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_ = start_standin();
    ASSERT_NE(standin_, nullptr);
  }
  // Nothing is inserted between base and path, so the path must bring its own leading slash.
  std::string url(std::string_view path) const { return standin_->base_url() + std::string(path); }
  std::unique_ptr<standin::RuntimeStandin> standin_;
};

TEST_F(AuthorisedRequests, CarryExactlyTheBearerAndTheOptionalCredential) {
  standin_->script({.method = "GET", .path = "/probe", .status = 200, .body = R"({"ok":true})"});
  struct Case {
    std::optional<std::string_view> credential;
    std::size_t credential_headers;
  };
  // An empty credential counts as none: the header is left out, not sent with an empty value.
  for (const Case& c : {Case{std::nullopt, 0}, Case{"", 0}, Case{"pc-secret", 1}}) {
    // Dropping the earlier requests lets each case expect exactly one.
    standin_->clear_requests();
    auto request = bearer_request("GET", url("/probe"), "tok-123", c.credential, 10);
    ASSERT_TRUE(request);
    auto reply = request->send();
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"ok":true})");
    auto seen = standin_->requests_to("/probe");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header_count("Authorization"), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(seen[0].header_count("X-Personal-Credential"), c.credential_headers);
    if (c.credential_headers) {
      EXPECT_EQ(seen[0].header("X-Personal-Credential"), "pc-secret");
    }
    // The version header is for the calls that add it themselves.
    EXPECT_EQ(seen[0].header_count("X-Velmoria-Client-Version"), 0u);
  }
}

TEST_F(AuthorisedRequests, CallerAddsHeadersAndBody) {
  standin_->script({.method = "POST", .path = "/things", .status = 201, .body = "{}"});
  auto request = bearer_request("POST", url("/things"), "tok", std::nullopt, 10);
  ASSERT_TRUE(request);
  // bearer_request returns a request that can still be changed, so a caller adds its own headers
  // and body before sending.
  request->set_header(kClientVersionHeader, client_version());
  request->json_body(Json{{"name", "a"}});
  auto reply = request->send();
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(reply->status, 201);
  auto seen = standin_->requests_to("/things");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"name":"a"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("X-Velmoria-Client-Version"), client_version());
}

// Requests on one thread share a kept client handle: nothing of one may reach the next, and each
// still goes out on a connection of its own.
TEST_F(AuthorisedRequests, EachRequestOnAThreadStartsCleanOnAConnectionOfItsOwn) {
  standin_->script({.method = "POST", .path = "/things", .status = 201, .body = "{}"});
  standin_->script({.method = "GET", .path = "/probe", .status = 200, .body = R"({"ok":true})"});
  standin_->script({.method = "DELETE", .path = "/things", .status = 200, .body = "{}"});
  struct Step {
    std::string method;
    std::string path;
    std::optional<std::string> body;
    bool extra_header;
  };
  // The order is chosen to expose leftovers. The first step sets a method, a body and an extra
  // header; the following GET and DELETE have neither body nor header, and the fourth step is a
  // POST without a body. Anything kept in the handle would show up in a later request.
  const std::vector<Step> steps = {
      {"POST", "/things", R"({"name":"a"})", true},
      {"GET", "/probe", std::nullopt, false},
      {"DELETE", "/things", std::nullopt, false},
      {"POST", "/things", std::nullopt, false},
      {"GET", "/probe", std::nullopt, true},
      {"GET", "/probe", std::nullopt, false},
  };
  // A request refused before it goes out, and one that fails on the wire, leave nothing behind either.
  HttpRequest refused;
  refused.url = url("/probe");
  // The line break in the value makes send refuse the request before it reaches the network.
  refused.set_header("X-Bad", "a\r\nX-Injected: 1");
  ASSERT_FALSE(refused.send());
  HttpRequest unreachable;
  // No listener is expected on this port, so the connection fails after the method and body have
  // been set up. Both are values no step uses, which would make them easy to spot later.
  unreachable.url = "http://127.0.0.1:9/";
  unreachable.method = "PUT";
  unreachable.body = "lost";
  ASSERT_FALSE(unreachable.send());

  for (const Step& step : steps) {
    HttpRequest request;
    request.method = step.method;
    request.url = url(step.path);
    if (step.body) request.json_body(Json::parse(*step.body));
    if (step.extra_header) request.set_header("X-Only-Here", "1");
    auto reply = request.send();
    ASSERT_TRUE(reply) << step.method << " " << step.path << ": " << reply.error().display();
  }
  auto seen = standin_->requests();
  // Six steps must give exactly six recorded requests; neither failed request may have arrived.
  ASSERT_EQ(seen.size(), steps.size());
  // Collects the client's port for each request. A reused connection would repeat its port and
  // make the set smaller than the number of steps.
  std::set<std::uint16_t> ports;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].method, steps[i].method);
    EXPECT_EQ(seen[i].path, steps[i].path);
    EXPECT_EQ(seen[i].body, steps[i].body.value_or(""));
    EXPECT_EQ(seen[i].header_count("X-Only-Here"), steps[i].extra_header ? 1u : 0u);
    EXPECT_EQ(seen[i].header_count("X-Bad"), 0u);
    // Content-Type must come and go with the body, since a header left from the first step would
    // describe a body that is not there.
    EXPECT_EQ(seen[i].header_count("Content-Type"), steps[i].body ? 1u : 0u);
    ports.insert(seen[i].remote_port);
  }
  EXPECT_EQ(ports.size(), steps.size()) << "a request went out on an earlier request's connection";
}

TEST_F(AuthorisedRequests, PlainHttpToAnotherHostBuildsNothing) {
  for (std::string_view target : {"http://192.168.1.20/streams", "http://runtime.example.com/x", "ftp://127.0.0.1/"}) {
    // The transport rule is applied while the request is built, so the bearer is never placed in a
    // request for such a host.
    auto request = bearer_request("GET", target, "tok-secret", "pc", 10);
    ASSERT_FALSE(request) << target;
    EXPECT_TRUE(request.error().is<RuntimeError::InsecureTransport>());
    // The error text may reach a log or the screen, so it must not contain the bearer.
    EXPECT_EQ(request.error().display().find("tok-secret"), std::string::npos);
  }
  EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(AuthorisedRequests, OverallTimeLimitCoversTheWholeExchange) {
  // The answer comes after 2.5 seconds while the request allows 1. Taking at least 0.9 seconds
  // shows that the limit ended the call and not some immediate failure; staying under 2.4 shows
  // that the call did not wait for the answer.
  standin_->script({.method = "GET", .path = "/slow", .status = 200, .body = "{}", .delay = 2500ms});
  auto request = bearer_request("GET", url("/slow"), "tok", std::nullopt, 1);
  ASSERT_TRUE(request);
  auto started = std::chrono::steady_clock::now();
  auto reply = request->send();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().is_transport());
  EXPECT_LT(took, 2400ms);
  EXPECT_GE(took, 900ms);
  // A timeout has no status or reply, so it is translated into the general HTTP error.
  auto error = translate_ureq_error(reply.error()).display();
  EXPECT_TRUE(error.starts_with("runtime HTTP error: ")) << error;
}

TEST_F(AuthorisedRequests, StatusOf400AndAboveIsAFailureCarryingTheReply) {
  standin_->script({.method = "GET",
                    .path = "/gone",
                    .status = 410,
                    .body = R"({"detail":"gone"})",
                    .headers = {{"X-Extra", "1"}}});
  auto reply = bearer_request("GET", url("/gone"), "tok", std::nullopt, 10)->send();
  ASSERT_FALSE(reply);
  // The reply pointer separates the two sorts of failure: it is set when the server answered with
  // a refusal. Status and body are then still available to the caller.
  ASSERT_NE(reply.error().reply(), nullptr);
  EXPECT_EQ(reply.error().reply()->status, 410);
  EXPECT_EQ(reply.error().reply()->body, R"({"detail":"gone"})");
  // The header was scripted as "X-Extra" and is found as "x-extra", so lookup ignores letter case.
  EXPECT_EQ(reply.error().reply()->header_values("x-extra"), std::vector<std::string>{"1"});
}

TEST_F(AuthorisedRequests, ADroppedOrCutConnectionIsATransportFailure) {
  standin_->script({.method = "GET", .path = "/drop", .action = standin::ScriptRule::Action::Drop});
  // The body breaks off in the middle. It must come back as a failure, not as a short but
  // successful reply.
  standin_->script({.method = "GET", .path = "/cut", .action = standin::ScriptRule::Action::Cut, .body = "{\"par"});
  for (std::string_view path : {"/drop", "/cut"}) {
    auto reply = bearer_request("GET", url(path), "tok", std::nullopt, 10)->send();
    ASSERT_FALSE(reply) << path;
    EXPECT_TRUE(reply.error().is_transport()) << path;
    EXPECT_FALSE(reply.error().transport_text().empty());
  }
}

TEST_F(AuthorisedRequests, ARefusalIsReadOnlyToTheRefusalLimit) {
  using Action = standin::ScriptRule::Action;
  standin_->script({.method = "GET", .path = "/refused", .action = Action::Endless, .status = 500, .body = "x"});
  standin_->script({.method = "GET", .path = "/endless", .action = Action::Endless, .status = 200, .body = "y"});
  standin_->script({.method = "GET", .path = "/short", .status = 404, .body = "gone"});
  // One request object is sent several times with only its URL changed, so the same pair of limits
  // is applied to refusals and successes.
  HttpRequest request;
  request.timeout = std::chrono::seconds(30);
  request.body_limit = 100000;
  // Far below body_limit, so the length of the body kept tells which of the two limits was used:
  // 1000 bytes for the status 500, 100000 for the 200.
  request.refusal_body_limit = 1000;

  request.url = url("/refused");
  auto refused = request.send();
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().reply(), nullptr) << refused.error().display();
  EXPECT_EQ(refused.error().reply()->status, 500);
  // Reaching a limit does not turn the refusal into another error. The kept bytes are returned and
  // body_cut marks that there was more.
  EXPECT_TRUE(refused.error().reply()->body_cut);
  EXPECT_EQ(refused.error().reply()->body, std::string(1000, 'x'));

  // A success keeps the larger limit.
  request.url = url("/endless");
  auto endless = request.send();
  ASSERT_TRUE(endless) << endless.error().display();
  EXPECT_TRUE(endless->body_cut);
  EXPECT_EQ(endless->body, std::string(100000, 'y'));

  request.url = url("/short");
  auto short_refusal = request.send();
  ASSERT_FALSE(short_refusal);
  ASSERT_NE(short_refusal.error().reply(), nullptr) << short_refusal.error().display();
  EXPECT_EQ(short_refusal.error().reply()->body, "gone");
  // A refusal shorter than the limit is complete and must not be marked as cut.
  EXPECT_FALSE(short_refusal.error().reply()->body_cut);

  // Without a success limit of its own, a refusal cut at its limit is still a refusal, not a
  // transport failure.
  request.body_limit.reset();
  request.url = url("/refused");
  auto default_limit = request.send();
  ASSERT_FALSE(default_limit);
  ASSERT_NE(default_limit.error().reply(), nullptr) << default_limit.error().display();
  EXPECT_EQ(default_limit.error().reply()->body.size(), 1000u);
}

TEST(HttpRequest, AnEndlessReplyFailsAtTheCapInsteadOfFillingMemory) {
  EndlessServer server;
  HttpRequest request;
  request.url = server.base_url() + "/client/requirements";
  // The time limit is far longer than the 10 seconds allowed below, so a quick failure must come
  // from the size cap.
  request.timeout = std::chrono::seconds(60);
  const auto started = std::chrono::steady_clock::now();
  auto reply = request.send();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(reply) << "an endless body was answered as " << reply->body.size() << " bytes";
  ASSERT_TRUE(reply.error().is_transport());
  // With no limit named by the caller, the cap is 262144 bytes, or 256 KiB. Going past it is a
  // transport failure, because a silently shortened body could be taken for the whole reply.
  EXPECT_EQ(reply.error().transport_text(), "the reply is longer than 262144 bytes; stopped reading it");
  EXPECT_LT(took, std::chrono::seconds(10));
  // Reading stopped at the cap: what went out is the cap plus what the sockets buffer, not the lot.
  EXPECT_LT(server.bytes_sent(), server.give_up_after() / 4);

  // A caller that names its own limit gets the bytes up to it, marked cut.
  request.body_limit = 1000;
  auto cut = request.send();
  ASSERT_TRUE(cut) << cut.error().display();
  EXPECT_TRUE(cut->body_cut);
  EXPECT_EQ(cut->body.size(), 1000u);
}

TEST(HttpRequest, RefusesHeaderValuesThatWouldInjectHeaders) {
  HttpRequest request;
  request.url = "http://127.0.0.1:9/";
  // Sent as it stands, this value would end the header early and add a second one chosen by
  // whoever supplied the bearer.
  request.set_header("Authorization", "Bearer a\r\nX-Injected: 1");
  auto reply = request.send();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().is_transport());
  // The wording shows that the value itself was rejected. A failed connection to the unused port
  // would also be a transport error, so the kind alone would not prove it.
  EXPECT_NE(reply.error().transport_text().find("line break"), std::string::npos);
}

TEST(WithBearerFor, RunsTheRequestWithTheStoredBearer) {
  MemoryTokenStore tokens;
  ASSERT_TRUE(tokens.store("t1", "bearer-1"));
  // The callback receives the stored bearer, and what it returns becomes the result of the whole
  // call.
  auto result = with_bearer_for(tokens, "t1", [](const std::string& bearer) -> Expected<std::string, RuntimeError> {
    return "used " + bearer;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "used bearer-1");
}

TEST(WithBearerFor, MissingBearerOrFailedReadNeverRunsTheRequest) {
  MemoryTokenStore tokens;
  // Counts the calls of the request. It must still be 0 at the end, since neither failure leaves a
  // bearer to send.
  int runs = 0;
  auto request = [&](const std::string&) -> Expected<int, RuntimeError> { return ++runs; };

  auto missing = with_bearer_for(tokens, "t-absent", request);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<RuntimeError::MissingToken>());
  EXPECT_EQ(missing.error().as<RuntimeError::MissingToken>()->tenant_id, "t-absent");
  EXPECT_EQ(missing.error().display(), "active tenant t-absent has no token in keychain (was it deleted?)");

  // The same absent tenant is asked for again, now with a store that cannot be read. The answer
  // must change from MissingToken to Keychain: an unreadable store does not prove that the bearer
  // is gone, and the two lead to different advice for the user.
  tokens.fail_with(TokenStoreError{"keyring locked"});
  auto failed = with_bearer_for(tokens, "t-absent", request);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().is<RuntimeError::Keychain>());
  // The store's own message stays in the error value, while the displayed text gives only the
  // general sentence.
  EXPECT_EQ(failed.error().as<RuntimeError::Keychain>()->error.message, "keyring locked");
  EXPECT_EQ(failed.error().display(), "keychain access failed");
  EXPECT_EQ(runs, 0);
}

TEST(WithBearerFor, PassesTheRequestsOwnFailureThrough) {
  MemoryTokenStore tokens;
  ASSERT_TRUE(tokens.store("t1", "b"));
  auto result = with_bearer_for(tokens, "t1", [](const std::string&) -> Expected<int, RuntimeError> {
    // The request's own error comes back unchanged; it is not mistaken for a problem with the
    // bearer.
    return std::unexpected(RuntimeError(RuntimeError::Status{404, "nope"}));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "runtime returned 404: nope");
}

TEST(RuntimeErrorText, EveryCaseAndItsCommandError) {
  struct Case {
    RuntimeError error;
    std::string display;
    std::string command_error;
  };
  // Most errors become a command error by putting "runtime error: " before their text. A personal
  // access failure keeps its code bare. A missing bearer and an unreadable keychain get a fixed
  // code with advice instead, so the tenant name "t9" does not appear in the command error and
  // "daemon gone" appears in neither text.
  const std::vector<Case> cases = {
      {RuntimeError::PersonalAccess{PersonalAccessFailure::Unlock}, "personal_access:v1:unlock",
       "personal_access:v1:unlock"},
      {RuntimeError::NoActiveTenant{}, "no active tenant selected", "runtime error: no active tenant selected"},
      {RuntimeError::MissingToken{"t9"}, "active tenant t9 has no token in keychain (was it deleted?)",
       "runtime error: scope_bearer_reconnect_required: this workspace needs a new sign-in"},
      {RuntimeError::Keychain{{"daemon gone"}}, "keychain access failed",
       "runtime error: scope_bearer_unreadable: Couldn't read the sign-in saved on this device. Try again, and "
       "restart Velmoria if it keeps happening."},
      {RuntimeError::Http{"Couldn't connect to server"}, "runtime HTTP error: Couldn't connect to server",
       "runtime error: runtime HTTP error: Couldn't connect to server"},
      {RuntimeError::InsecureTransport{"x"}, "insecure runtime transport: x",
       "runtime error: insecure runtime transport: x"},
      {RuntimeError::Status{503, "busy"}, "runtime returned 503: busy", "runtime error: runtime returned 503: busy"},
      {RuntimeError::Malformed{"no id"}, "runtime response malformed: no id",
       "runtime error: runtime response malformed: no id"},
      {RuntimeError::Invalid{"scope id"}, "invalid scope id", "runtime error: invalid scope id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(to_ipc_error(c.error).display(), c.command_error) << c.display;
  }
  // The kind must survive the conversion, so that a caller can recognise a personal access failure
  // without reading its text.
  EXPECT_EQ(to_ipc_error(RuntimeError::PersonalAccess{PersonalAccessFailure::SignIn}).kind(),
            IpcError::Kind::PersonalAccess);
}

}  // namespace
}  // namespace velmoria::runtime
