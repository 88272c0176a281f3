// The embedded interface: what a request path serves, the policy a page carries, and that the
// build-time packing (compression, script hashes) matches the bytes it was made from.
#include <gtest/gtest.h>

#include <random>

#include "app/asset_server.h"
#include "app/asset_table.h"
#include "asset_packer.h"
#include "support/file_text.h"

namespace velmoria {

// Follows a request path through resolve_asset_key to a key and through serve_asset to the bytes,
// the content type and, for pages, a policy. What was packed at build time is checked against the
// source files read by read_fixture and against hashes recomputed with the packer's own functions.
// The packer's script finder, hash and compression then get direct tests on small inputs, since
// the hash checks above rely on them.
const AssetCollection& fixture_export();

namespace {

// Keys start with a slash, so the key is appended to the export folder without a separator.
std::string read_fixture(std::string_view key) {
  return testing::file_text(std::string(VELMORIA_FIXTURE_EXPORT) + std::string(key));
}

// The origins stay unset because the tests here look at the script and style parts of the policy.
// The context reaches its files through a pointer, so a collection put in its place must outlive
// it.
ApplicationContext fixture_context() {
  ContextSettings settings;
  settings.bundle_identifier = "com.velmoria.studio";
  settings.development = false;
  return generate_context(fixture_export(), settings);
}

TEST(AssetTable, RequestPathsResolveInTheFixedOrder) {
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  // For "/connect" there is no such file and no "/connect.html", so "/connect/index.html" answers.
  // A trailing slash changes nothing, "%2D" and "%2d" both decode to "-", and a path that matches
  // nothing falls back to the home page.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/connect", "/connect/index.html"},
      {"/connect/", "/connect/index.html"},
      {"/agents/sales", "/agents/sales/index.html"},
      {"/agents/nobody", "/index.html"},           // no folder for the slug: the home page
      {"/404", "/404.html"},                       // key + ".html" before key + "/index.html"
      {"/404/", "/404.html"},
      {"/agents/daily%2Djournal/", "/agents/daily-journal/index.html"},
      {"/agents/daily%2djournal", "/agents/daily-journal/index.html"},
      {"/_next/static/chunks/main.js", "/_next/static/chunks/main.js"},
      {"/CONNECT", "/index.html"},                 // keys match case and all
      {"/connect%", "/index.html"},                // a lone "%" stays, so nothing matches it
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},  // decoded, but only ever looked up
  };
  for (const auto& c : cases) {
    auto key = resolve_asset_key(fixture_export(), c.path);
    ASSERT_TRUE(key) << c.path;
    EXPECT_EQ(*key, c.key) << c.path;
  }
}

TEST(AssetTable, MissingHomePageAnswersAssetNotFound) {
  // One script and no home page, so the last fallback fails too. The entry needs no real contents
  // because the request ends at the lookup.
  static constexpr EmbeddedFile kOnly[] = {{"/app.js", 0, 0, 0}};
  AssetCollection without_home{nullptr, kOnly, {}, {}};
  ApplicationContext context = fixture_context();
  context.assets = &without_home;
  auto served = serve_asset(context, "/missing/page");
  ASSERT_FALSE(served);
  // The error quotes the path as requested, not the home page key that was tried last.
  EXPECT_EQ(served.error(), "asset not found: /missing/page");
}

TEST(AssetTable, PagesCarryThePolicyWithTheirHashesAndScriptsDoNot) {
  ApplicationContext context = fixture_context();
  auto page = serve_asset(context, "/agents/sales/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->key, "/agents/sales/index.html");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(page->content_security_policy);
  const std::string& policy = *page->content_security_policy;
  std::string own = assets::csp_sha256("window.page = \"sales\";");
  // The space after 'self' in the searched text shows that more sources follow it: hashes extend
  // the directive and do not replace 'self'.
  EXPECT_NE(policy.find("script-src 'self' "), std::string::npos) << policy;
  for (auto hash : fixture_export().global_hashes) EXPECT_NE(policy.find(hash), std::string::npos) << hash;
  EXPECT_NE(policy.find(own), std::string::npos) << policy;
  // Another page's inline script is not admitted here.
  EXPECT_EQ(policy.find(assets::csp_sha256("window.page = \"404\";")), std::string::npos);

  auto script = serve_asset(context, "/_next/static/chunks/main.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  // A policy is attached to pages; for a script the optional stays empty.
  EXPECT_FALSE(script->content_security_policy);
  EXPECT_EQ(script->body, read_fixture("/_next/static/chunks/main.js"));
}

TEST(AssetTable, InjectedScriptsGetFreshNoncesInTheirDirectives) {
  ApplicationContext context = fixture_context();
  InjectedNonces nonces{{fresh_nonce()}, {fresh_nonce()}};
  EXPECT_NE(nonces.scripts[0], nonces.styles[0]);
  auto page = serve_asset(context, "/", nonces);
  // Fatal for both a failed request and a page without a policy, as the next line dereferences the
  // policy.
  ASSERT_TRUE(page && page->content_security_policy);
  const std::string& policy = *page->content_security_policy;
  // Cuts out one directive, from its name up to the next semicolon, so a nonce that landed in the
  // wrong directive is not found. If the name were absent, substr would throw and fail the test.
  auto script_src = policy.substr(policy.find("script-src"));
  script_src = script_src.substr(0, script_src.find(';'));
  auto style_src = policy.substr(policy.find("style-src"));
  style_src = style_src.substr(0, style_src.find(';'));
  EXPECT_NE(script_src.find(nonces.scripts[0]), std::string::npos) << policy;
  EXPECT_NE(style_src.find(nonces.styles[0]), std::string::npos) << policy;
  // The quotes and "nonce-" take 8 characters and the value 24, so 32 in all.
  EXPECT_EQ(nonces.scripts[0].size(), std::string_view("'nonce-'").size() + 24);
}

TEST(AssetTable, EveryFileDecompressesToTheBytesItWasMadeFrom) {
  const auto& assets = fixture_export();
  // The loop walks the packed files and could not notice one left out, so the count is fixed here.
  // Adding a file to the fixture means changing it.
  ASSERT_EQ(assets.files.size(), 11u);
  for (const auto& file : assets.files) {
    auto bytes = assets.get(file.key);
    ASSERT_TRUE(bytes) << file.key;
    EXPECT_EQ(*bytes, read_fixture(file.key)) << file.key;
  }
  // Lookup by key is exact: no case folding and no added slash, unlike the resolving of request
  // paths.
  EXPECT_FALSE(assets.get("/Index.html"));
  EXPECT_FALSE(assets.get("index.html"));
}

// Checks an embedded collection against its own contents: the global hashes are those of its script
// files, each page's hashes are those of its inline scripts, and nothing is left out.
void expect_consistent_hashes(const AssetCollection& assets) {
  std::vector<std::string> scripts;
  std::size_t pages = 0;
  for (const auto& file : assets.files) {
    auto bytes = assets.get(file.key);
    // A fatal failure leaves this helper but not the test that called it, which goes on with its
    // next check.
    ASSERT_TRUE(bytes) << file.key;
    if (assets::is_script_key(file.key)) scripts.push_back(assets::csp_sha256(*bytes));
    if (!assets::is_html_key(file.key)) continue;
    ++pages;
    std::vector<std::string> expected;
    for (const auto& inline_script : assets::inline_scripts(*bytes)) expected.push_back(assets::csp_sha256(inline_script));
    auto all = assets.csp_hashes(file.key);
    // The list for a page starts with the global hashes and ends with its own, so the global ones
    // are skipped by count. A list shorter than that would put the start past the end.
    std::vector<std::string> own(all.begin() + static_cast<std::ptrdiff_t>(assets.global_hashes.size()), all.end());
    EXPECT_EQ(own, expected) << file.key;
  }
  // Compared in file order, so a hash that is missing, repeated or out of place fails.
  EXPECT_EQ(std::vector<std::string>(assets.global_hashes.begin(), assets.global_hashes.end()), scripts);
  EXPECT_EQ(assets.pages.size(), pages);
}

TEST(AssetTable, FixtureHashesMatchTheirFiles) {
  expect_consistent_hashes(fixture_export());
  // Two script files and the worker module; the home page has one inline script (the module one
  // counts too), the CRLF page's hash is over "\n" line ends.
  EXPECT_EQ(fixture_export().global_hashes.size(), 3u);
  auto connect = fixture_export().csp_hashes("/connect/index.html");
  // The page's own hash comes last. The line breaks just inside the tags are part of the hashed
  // text.
  EXPECT_EQ(connect.back(), assets::csp_sha256("\nwindow.page = \"connect\";\n"));
  // Three is the number of global hashes, so this page has no inline script of its own.
  EXPECT_EQ(fixture_export().csp_hashes("/agents/daily-journal/index.html").size(), 3u);
}

TEST(AssetTable, TheEmbeddedInterfaceIsConsistentAndHasAHomePage) {
  // Fixed counts are left out here, so the check holds whatever interface was built in.
  expect_consistent_hashes(embedded_interface());
  EXPECT_TRUE(embedded_interface().contains("/index.html"));
}

TEST(AssetPacker, FindsInlineScriptsTheWayTheParserDoes) {
  struct Case {
    std::string_view html;
    std::vector<std::string> scripts;
  };
  // A ">" inside a quoted attribute does not end the tag, and "</scripty>" does not close the
  // script. CRLF and a lone CR both become "\n" before hashing. An empty script still counts as
  // one, with empty text, while one with src gives nothing; an unterminated script runs to the
  // end.
  const Case cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<script src=\"/x.js\"></script><script>b()</script>", {"b()"}},
      {"<SCRIPT TYPE=module>c()</SCRIPT >", {"c()"}},
      {"<script data-x=\"1>2\" async>d()</script>", {"d()"}},
      {"<script data-src=\"/y.js\">e()</script>", {"e()"}},  // data-src is not src
      {"<script\nsrc='/z.js'>ignored</script>", {}},
      {"<!-- <script>f()</script> --><script>g()</script>", {"g()"}},
      {"<scripts>h()</scripts><script>i()</script>", {"i()"}},
      {"<script>j('</scripty>')</script>", {"j('</scripty>')"}},
      {"<script>k()\r\nl()\rm()</script>", {"k()\nl()\nm()"}},
      {"<script></script>", {""}},
      {"<script>unterminated", {"unterminated"}},
  };
  for (const auto& c : cases) EXPECT_EQ(assets::inline_scripts(c.html), c.scripts) << c.html;
}

TEST(AssetPacker, HashesAreTheQuotedBase64Sha256) {
  // echo -n 'alert(1)' | openssl sha256 -binary | base64
  EXPECT_EQ(assets::csp_sha256("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  // The 32 bytes of SHA-256 make 44 base64 characters; "sha256-" adds 7 and the quotes 2, giving
  // 53.
  EXPECT_EQ(assets::csp_sha256("alert(1)").size(), 53u);
}

TEST(AssetPacker, CompressedKindsCostOnlyAFewBytes) {
  // The fixed seed gives the same noise on every run, so the size limit cannot fail by chance.
  std::mt19937 random(7);
  std::string noise(200000, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  auto stored = assets::compress("/photo.jpg", noise);
  // Noise cannot shrink, so this bounds the overhead: 200000 bytes may grow by 64 at most.
  EXPECT_LE(stored.size(), noise.size() + 64);
  auto text = assets::compress("/page.txt", std::string(100000, 'a'));
  // The opposite case: 100000 equal letters must come out under 100 bytes, which storing them
  // unpacked would fail.
  EXPECT_LT(text.size(), 100u);
}

}  // namespace
}  // namespace velmoria
