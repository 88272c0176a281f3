// Refusals become the runtime's own sentences and closed codes; a text that differs in any byte
// falls through to the generic status error.
#include <gtest/gtest.h>

#include "runtime/client.h"
#include "runtime/refusals.h"
#include "runtime_fixture.h"

namespace velmoria::runtime {
namespace {

using namespace velmoria::testing;

// Builds the error a sender gets for a refused request. Each value becomes a header line of its
// own, so two values mean a repeated header, not one joined value. The arguments are taken by
// value, so moving from them leaves the caller's table intact.
HttpError refused(std::uint16_t status, std::string body, std::vector<std::string> personal_headers = {}) {
  HttpResponse reply;
  reply.status = status;
  reply.body = std::move(body);
  for (auto& value : personal_headers) reply.headers.push_back({"X-Velmoria-Personal-Access", std::move(value)});
  return HttpError::status(std::move(reply));
}

struct TranslateCase {
  std::string name;
  std::uint16_t status;
  std::string body;
  // One entry for each header line; an empty list means that the header is absent.
  std::vector<std::string> personal_headers;
  // The full display text, so a difference in any character fails the case.
  std::string expected;
};

// There are two ways out. A 403 whose detail is one of the two personal access codes becomes a
// "personal_access:v1:" code chosen by the header. Anything else becomes "runtime returned", the
// status, and the detail text, with the status number repeated where no detail text can be read.
TEST(TranslateUreqError, RefusalsBecomeSentencesOrCodes) {
  const std::string long_detail(1000, 'd');
  std::string wide_detail;
  // The limit of 400 counts characters, not bytes: 450 of these are 900 bytes, and the expected
  // cut keeps 400 of them, 800 bytes. A cut at 400 bytes would leave only 200 characters.
  for (int i = 0; i < 450; ++i) wide_detail += "\xC3\xA9";  // é, two bytes each
  std::string wide_cut;
  for (int i = 0; i < 400; ++i) wide_cut += "\xC3\xA9";
  // The padding pushes the body past the size up to which refusals are classified. The code in it
  // is then quoted like any other detail instead of turned into a personal access code.
  const std::string big_personal =
      R"({"detail":"personal_scope_requires_user_credential","pad":")" + std::string(16384, 'x') + "\"}";

  // For "requires_user_credential" a missing header or a single "unlock" gives unlock; for
  // "credential_mismatch" only a single "recover_key" or "sign_in" is taken. Any other value or a
  // repeated header gives unknown. Repeated details are read in two ways: the generic sentence
  // quotes the last one, but a personal access code beside a second detail gives unknown even with
  // a good header. The same code on a 401 stays an ordinary refusal.
  const std::vector<TranslateCase> cases = {
      {"detail text", 404, R"({"detail":"no such call"})", {}, "runtime returned 404: no such call"},
      {"html page", 502, "<html><body>Bad gateway</body></html>", {}, "runtime returned 502: 502"},
      {"detail list", 422, R"({"detail":[{"loc":["body"],"msg":"x"}]})", {}, "runtime returned 422: 422"},
      {"empty body", 503, "", {}, "runtime returned 503: 503"},
      {"not an object", 500, R"("detail")", {}, "runtime returned 500: 500"},
      {"repeated detail, last wins", 400, R"({"detail":"first","detail":"second"})", {}, "runtime returned 400: second"},
      {"long detail cut", 400, R"({"detail":")" + long_detail + "\"}", {},
       "runtime returned 400: " + long_detail.substr(0, 400)},
      {"cut by characters", 400, R"({"detail":")" + wide_detail + "\"}", {}, "runtime returned 400: " + wide_cut},
      {"invalid utf-8 body", 400, "{\"detail\":\"\xff\"}", {}, "runtime returned 400: 400"},
      {"unlock, no header", 403, R"({"detail":"personal_scope_requires_user_credential"})", {},
       "personal_access:v1:unlock"},
      {"unlock, unlock header", 403, R"({"detail":"personal_scope_requires_user_credential"})", {"unlock"},
       "personal_access:v1:unlock"},
      {"unlock, sign_in header", 403, R"({"detail":"personal_scope_requires_user_credential"})", {"sign_in"},
       "personal_access:v1:unknown"},
      {"unlock, two headers", 403, R"({"detail":"personal_scope_requires_user_credential"})", {"unlock", "unlock"},
       "personal_access:v1:unknown"},
      {"mismatch, recover_key", 403, R"({"detail":"personal_scope_credential_mismatch"})", {"recover_key"},
       "personal_access:v1:recover_key"},
      {"mismatch, sign_in", 403, R"({"detail":"personal_scope_credential_mismatch"})", {"sign_in"},
       "personal_access:v1:sign_in"},
      {"mismatch, two headers", 403, R"({"detail":"personal_scope_credential_mismatch"})", {"sign_in", "sign_in"},
       "personal_access:v1:unknown"},
      {"mismatch, no header", 403, R"({"detail":"personal_scope_credential_mismatch"})", {},
       "personal_access:v1:unknown"},
      {"mismatch, other value", 403, R"({"detail":"personal_scope_credential_mismatch"})", {"unlock"},
       "personal_access:v1:unknown"},
      {"same body on 401", 401, R"({"detail":"personal_scope_requires_user_credential"})", {},
       "runtime returned 401: personal_scope_requires_user_credential"},
      {"two details with a code", 403, R"({"detail":"other","detail":"personal_scope_credential_mismatch"})",
       {"sign_in"}, "personal_access:v1:unknown"},
      {"first string detail counts", 403, R"({"detail":5,"detail":"personal_scope_credential_mismatch"})",
       {"sign_in"}, "personal_access:v1:unknown"},
      {"too long to classify", 403, big_personal, {}, "runtime returned 403: personal_scope_requires_user_credential"},
      {"code in other case", 403, R"({"detail":"Personal_scope_requires_user_credential"})", {},
       "runtime returned 403: Personal_scope_requires_user_credential"},
      {"trailing text", 403, R"({"detail":"personal_scope_requires_user_credential"} x)", {}, "runtime returned 403: 403"},
  };
  for (const auto& c : cases) {
    RuntimeError error = translate_ureq_error(refused(c.status, c.body, c.personal_headers));
    // The case name is printed on failure, since the loop alone would not tell which row broke.
    EXPECT_EQ(error.display(), c.expected) << c.name;
  }
}

TEST(TranslateUreqError, PersonalAccessKeepsItsFailureInTheCommandError) {
  RuntimeError error =
      translate_ureq_error(refused(403, R"({"detail":"personal_scope_credential_mismatch"})", {"recover_key"}));
  ASSERT_TRUE(error.is<RuntimeError::PersonalAccess>());
  // The reason is kept as an enum value, so code that handles the error need not parse the display
  // text.
  EXPECT_EQ(error.as<RuntimeError::PersonalAccess>()->failure, PersonalAccessFailure::RecoverKey);
  IpcError command_error = to_ipc_error(error);
  // The conversion must keep the kind as well: a caller of the command tells this refusal from a
  // general runtime error by it.
  EXPECT_EQ(command_error.kind(), IpcError::Kind::PersonalAccess);
  EXPECT_EQ(command_error.display(), "personal_access:v1:recover_key");
}

// The same translation on replies that really crossed a socket, so header and body handling in the
// HTTP client is covered too.
TEST(TranslateUreqError, RealRefusalsOverLoopbackBecomeTheRuntimesSentences) {
  auto standin = start_standin();
  ASSERT_NE(standin, nullptr);
  standin->script({.method = "GET",
                   .path = "/personal",
                   .status = 403,
                   .body = R"({"detail":"personal_scope_credential_mismatch"})",
                   .headers = {{"X-Velmoria-Personal-Access", "sign_in"}}});
  standin->script({.method = "GET", .path = "/missing", .status = 404, .body = R"({"detail":"call not found"})"});
  struct Case {
    std::string path;
    std::string expected;
  };
  // A personal access code reaches the command error bare, while every other refusal here gets
  // "runtime error: " in front.
  for (const Case& c : {Case{"/personal", "personal_access:v1:sign_in"},
                        Case{"/missing", "runtime error: runtime returned 404: call not found"},
                        Case{"/streams/events", "runtime error: runtime returned 401: invalid token: Signature "
                                                "verification failed"}}) {
    auto reply = bearer_request("GET", standin->base_url() + c.path, "unknown-bearer", std::nullopt, 10)->send();
    ASSERT_FALSE(reply) << c.path;
    // translate_ureq_error takes over the error, so it is moved out of the reply, which is not
    // used again.
    EXPECT_EQ(to_ipc_error(translate_ureq_error(std::move(reply).error())).display(), c.expected);
  }
  // No server at all: the transport's own description.
  auto nothing = bearer_request("GET", "http://127.0.0.1:1/x", "b", std::nullopt, 5)->send();
  // Port 1 on the loopback address is expected to have no listener, so the connection itself fails
  // and there is no status to report.
  ASSERT_FALSE(nothing);
  RuntimeError error = translate_ureq_error(std::move(nothing).error());
  // A failed transport is a different alternative from a refused status. Only the start of its
  // text is checked, because the rest is the transport's own wording and can vary.
  ASSERT_TRUE(error.is<RuntimeError::Http>());
  EXPECT_TRUE(error.display().starts_with("runtime HTTP error: ")) << error.display();
}

// One body judged by every classifier. The three reconnect flags stand for the three routes the
// same refusal can come from, and `bare` is the detail text whatever the status.
struct ClassifierCase {
  std::string name;
  std::uint16_t status;
  std::string body;
  bool reconnect_general, reconnect_summary, reconnect_bound, access_ended;
  // Empty when the body yields no single top-level detail text.
  std::optional<std::string> bare;
};

// Status, route and exact text decide together. "token revoked" asks for a reconnect on every
// route with 401 and on none with 403; "tenant mismatch" on 403 does so only for the tenant-bound
// route, and the summary sentence on 403 only for the summary route. In no row do reconnect and
// ended access hold together.
TEST(RefusalClassifiers, ExactDetailTextsOnly) {
  // The NUL row gives its length, 34, by hand: 26 bytes of JSON, the NUL and 7 of "garbage".
  // Without it the string would stop at the NUL and read as a good body. White space around the
  // object is allowed, but a byte-order mark, a trailing character or a repeated top-level detail
  // voids the body. Details inside another member do not count as repeats, as the row with "a" and
  // "b" shows.
  const std::vector<ClassifierCase> cases = {
      {"revoked 401", 401, R"({"detail":"token revoked"})", true, true, true, false, "token revoked"},
      {"revoked 403", 403, R"({"detail":"token revoked"})", false, false, false, false, "token revoked"},
      {"expired 401", 401, R"({"detail":"invalid token=*** has expired"})", true, true, true, false,
       "invalid token=*** has expired"},
      {"membership change", 401, R"({"detail":"token predates a membership change; re-authenticate"})", true, true,
       true, false, "token predates a membership change; re-authenticate"},
      {"tenant mismatch 403", 403, R"({"detail":"tenant mismatch"})", false, false, true, false, "tenant mismatch"},
      {"body tenant mismatch", 403, R"({"detail":"token tenant_id does not match body tenant_id"})", false, false,
       true, false, "token tenant_id does not match body tenant_id"},
      {"summary bearer", 403, R"({"detail":"operator or tenant-self bearer required for scope summary"})", false,
       true, false, false, "operator or tenant-self bearer required for scope summary"},
      {"summary bearer on 401", 401, R"({"detail":"operator or tenant-self bearer required for scope summary"})",
       false, false, false, false, "operator or tenant-self bearer required for scope summary"},
      {"repeated detail", 401, R"({"detail":"token revoked","detail":"token revoked"})", false, false, false, false,
       std::nullopt},
      {"trailing character", 401, R"({"detail":"token revoked"}x)", false, false, false, false, std::nullopt},
      {"NUL then garbage", 401, std::string("{\"detail\":\"token revoked\"}\0garbage", 34), false, false, false,
       false, std::nullopt},
      {"white space around", 401, " \t\r\n{\"detail\":\"token revoked\"}\n ", true, true, true, false, "token revoked"},
      {"byte-order mark", 401, "\xEF\xBB\xBF{\"detail\":\"token revoked\"}", false, false, false, false, std::nullopt},
      {"capital letter", 401, R"({"detail":"Token revoked"})", false, false, false, false, "Token revoked"},
      {"detail not text", 401, R"({"detail":7})", false, false, false, false, std::nullopt},
      {"array body", 401, R"(["token revoked"])", false, false, false, false, std::nullopt},
      {"membership revoked", 401, R"({"detail":"team membership revoked","hint":"x"})", false, false, false, true,
       "team membership revoked"},
      {"tenant suspended", 401, R"({"detail":"tenant status is suspended"})", false, false, false, true,
       "tenant status is suspended"},
      {"admin required", 403, R"({"detail":"admin access required for this tenant"})", false, false, false, true,
       "admin access required for this tenant"},
      {"admin required on 401", 401, R"({"detail":"admin access required for this tenant"})", false, false, false,
       false, "admin access required for this tenant"},
      {"doc source on 404", 404, R"({"detail":"document-source config access required"})", false, false, false, false,
       "document-source config access required"},
      {"other members skipped whatever their value", 403,
       R"({"a":{"detail":"x","detail":"y"},"detail":"admin tenant required","b":[1,2]})", false, false, false, true,
       "admin tenant required"},
  };
  for (const auto& c : cases) {
    // The route is the only thing that changes in these three calls, so a difference between them
    // comes from the route's own rules.
    EXPECT_EQ(scope_bearer_reconnect(c.status, c.body, RefusalRoute::General), c.reconnect_general) << c.name;
    EXPECT_EQ(scope_bearer_reconnect(c.status, c.body, RefusalRoute::ScopeSummary), c.reconnect_summary) << c.name;
    EXPECT_EQ(scope_bearer_reconnect(c.status, c.body, RefusalRoute::TenantBoundBody), c.reconnect_bound) << c.name;
    EXPECT_EQ(scope_bearer_access_ended(c.status, c.body), c.access_ended) << c.name;
    // Takes no status: "token revoked" on a 403 asks for no reconnect, yet its text is still
    // returned for quoting.
    EXPECT_EQ(bare_detail(c.body), c.bare) << c.name;
  }
}

TEST(RefusalClassifiers, BodiesPastTheBoundAreNeverClassified) {
  // Without the padding this body would ask for a reconnect on 401, so its size alone makes the
  // difference.
  const std::string padded = R"({"detail":"token revoked","pad":")" + std::string(16384, ' ') + "\"}";
  // Guards the test's own premise: if the bound were raised above this size, the checks below
  // would no longer be about long bodies.
  ASSERT_GT(padded.size(), kMaxClassifiedBody);
  EXPECT_FALSE(scope_bearer_reconnect(401, padded, RefusalRoute::General));
  EXPECT_FALSE(scope_bearer_access_ended(401, R"({"detail":"team membership revoked","pad":")" +
                                                 std::string(16384, ' ') + "\"}"));
  EXPECT_EQ(bare_detail(padded), std::nullopt);
  // At the bound exactly, the body is still read.
  std::string at_bound = R"({"detail":"token revoked"})";
  // Fills up with spaces after the closing brace, which JSON allows: 26 bytes of object and
  // kMaxClassifiedBody - 26 spaces. The bound itself is thus still inside, and one byte more is
  // outside.
  at_bound += std::string(kMaxClassifiedBody - at_bound.size(), ' ');
  EXPECT_TRUE(scope_bearer_reconnect(401, at_bound, RefusalRoute::General));
}

// A page from something in front of the runtime (a proxy's or gateway's error page) is no detail of
// the runtime's: the body readers hand it on as an empty body. Only an HTML page counts; any other
// text, even one starting with "<", is the runtime's own and is quoted.
TEST(RefusalBodies, OnlyAnHtmlPageReadsAsNoDetail) {
  // reply_page takes its default from page, so page must stay declared before it. Rows with three
  // values expect the same answer with and without headers; the labelled rows give both.
  struct Case {
    std::string name;
    std::string body;
    bool page;                     // by its bytes alone
    std::string content_type = {};
    bool reply_page = page;        // with its content type
  };
  // A page is known by how its text begins, in any letter case, after white space or a byte-order
  // mark; a tag further on does not count. A content type can make a page of plain text:
  // "Text/HTML; charset=utf-8" matches despite its capitals and parameter, while "text/htmlx" must
  // not match by its first letters.
  const Case cases[] = {
      {"html page", "<html><body><h1>500 Internal Server Error</h1></body></html>", true},
      {"upper-case tag", "<HTML><BODY>Bad Gateway</BODY></HTML>", true},
      {"doctype after white space", " \r\n\t<!DOCTYPE html><html></html>", true},
      {"doctype after a byte-order mark", "\xEF\xBB\xBF<!doctype html>", true},
      {"xml is quoted", "<?xml version=\"1.0\"?><error/>", false},
      {"angle-bracketed text is quoted", "<none> gathering closed", false},
      {"json detail", R"({"detail":"<b>not a page</b>"})", false},
      {"plain text", "upstream connect error", false},
      {"text that names a tag later", "bad gateway <html>", false},
      {"empty", "", false},
      {"only white space", "  \n", false},
      {"labelled html", "Bad Gateway", false, "Text/HTML; charset=utf-8", true},
      {"labelled plain", "<none> gathering closed", false, "text/plain", false},
      {"labelled html-like", "gone", false, "text/htmlx", false},
  };
  for (const auto& c : cases) {
    // The two overloads are checked apart: this one sees only the bytes, the one further down also
    // the headers. "Bad Gateway" labelled as HTML is no page here but is one there.
    EXPECT_EQ(is_markup_page(c.body), c.page) << c.name;
    EXPECT_EQ(quotable_body(c.body), c.page ? std::string_view() : std::string_view(c.body)) << c.name;
    HttpResponse reply;
    reply.status = 500;
    reply.body = c.body;
    // Rows without a content type send no such header at all, rather than an empty one, so they
    // show that the bytes are enough.
    if (!c.content_type.empty()) reply.headers.push_back({"content-type", c.content_type});
    EXPECT_EQ(is_markup_page(reply.headers, reply.body), c.reply_page) << c.name;
    EXPECT_EQ(body_text(reply), c.reply_page ? std::string() : c.body) << c.name;
    // The readers that hand the body on for the caller to quote hand on nothing of a page.
    auto read = read_personal_access_error(403, reply);
    // None of these bodies carries a personal access code, so the reader must give back the
    // alternative that holds text. The assertion comes first because std::get throws on the wrong
    // alternative.
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.name;
    EXPECT_EQ(std::get<std::string>(read), c.reply_page ? std::string() : c.body) << c.name;
  }
}

TEST(RefusalClassifiers, DeepNestingIsARefusedReadNotACrash) {
  // The 5000 opening brackets are all closed, so this is well-formed JSON and only its depth is
  // unusual. A reader that recursed without a limit could run out of stack here.
  std::string deep = R"({"detail":"token revoked","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_FALSE(scope_bearer_reconnect(401, deep, RefusalRoute::General));
  // The detail stands before the deep part, yet it is not returned: a body that cannot be read to
  // its end gives nothing.
  EXPECT_EQ(bare_detail(deep), std::nullopt);
}

}  // namespace
}  // namespace velmoria::runtime
