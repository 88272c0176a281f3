// The rules a connected document passes before it reaches the interface: its id, its provider
// link (with the application's hosts and with a list of the test's own), the strict reading of
// catalog and preview replies, and the capped body.
#include <gtest/gtest.h>

#include "commands/connected_documents/connected_documents.h"

namespace velmoria::commands::connected_documents {
namespace {

// Four free functions are checked mostly through tables: a test lists inputs with the outcome it
// expects, runs the function on each row and prints the row's name, link or expected error when
// one disagrees. Functions that can fail return either a value or an error, so the loops assert
// which of the two is there before reading it. The catalog test builds its JSON from two helpers,
// an item nested inside a reply, and kId is the well-formed id that the item and the id rows start
// from. Nothing mutable is shared, so the tests can run in any order.
const std::string kId = "doc_" + std::string(64, 'a');

TEST(ConnectedDocumentIds, OnlyTheExactFormPassesAfterTrimming) {
  struct Row {
    const char* name;
    std::string id;
    // No value means the id must be refused; otherwise this is the id after trimming.
    std::optional<std::string> answer;
  };
  // A full id is 4 + 64 = 68 characters. The rows without a prefix and with a space inside (4 + 32
  // + 1 + 31) are also 68 long, so a length check alone would let them through. The no-break space
  // row needs a trim that knows Unicode white space, not just ASCII.
  const Row rows[] = {
      {"the form", kId, kId},
      {"digits and letters", "doc_0123456789abcdef" + std::string(48, '9'), "doc_0123456789abcdef" + std::string(48, '9')},
      {"spaces around", "  " + kId + "\t\n", kId},
      {"no-break space before", "\xc2\xa0" + kId, kId},
      {"upper-case hex", "doc_" + std::string(64, 'A'), std::nullopt},
      {"upper-case prefix", "DOC_" + std::string(64, 'a'), std::nullopt},
      {"63 digits", "doc_" + std::string(63, 'a'), std::nullopt},
      {"65 digits", "doc_" + std::string(65, 'a'), std::nullopt},
      {"no prefix", std::string(68, 'a'), std::nullopt},
      {"a letter past f", "doc_" + std::string(63, 'a') + "g", std::nullopt},
      {"a space inside", "doc_" + std::string(32, 'a') + " " + std::string(31, 'a'), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = validate_document_id(row.id);
    if (row.answer) {
      // An assertion, not an expectation, because the next line dereferences the result, which is
      // undefined when it holds an error.
      ASSERT_TRUE(got.has_value()) << row.name;
      EXPECT_EQ(*got, *row.answer) << row.name;
    } else {
      ASSERT_FALSE(got.has_value()) << row.name;
      // Each refusal carries the same message, so the row name is what tells which rule was
      // broken.
      EXPECT_EQ(got.error().display(), "runtime error: connected document id is invalid") << row.name;
    }
  }
}

using S = ConnectedDocumentSource;

TEST(ConnectedDocumentLinks, TheApplicationsHostsAndTheRulesAroundThem) {
  struct Row {
    S source;
    std::optional<std::string> link;
    // Empty both when there was no link and when the link was refused: the function reports no
    // error, it just yields nothing to open.
    std::optional<std::string> shown;
  };
  // 63 characters is the longest label DNS allows. The row that uses it as is passes, and the one
  // that appends another "a" makes 64 and is refused.
  const std::string long_label(63, 'a');
  // An accepted link comes back as written apart from the outer trim: the host is compared without
  // regard to case and port 443 is allowed, yet neither is rewritten in the result. The rows with
  // one, no or three slashes matter because lenient URL parsers repair such text into a normal
  // https link. Among the OneDrive rows, sharepoint.com alone is refused while
  // contoso.sharepoint.com passes, and contososharepoint.com shows that the match must begin at a
  // dot.
  const Row rows[] = {
      {S::Drive, std::nullopt, std::nullopt},
      {S::Drive, "   ", std::nullopt},
      {S::Drive, "https://drive.google.com/file/d/x/view", "https://drive.google.com/file/d/x/view"},
      {S::Drive, "  https://docs.google.com/document/d/x?usp=sharing#h \n", "https://docs.google.com/document/d/x?usp=sharing#h"},
      {S::Drive, "https://DOCS.Google.COM:443/document/d/x", "https://DOCS.Google.COM:443/document/d/x"},
      {S::Drive, "HTTPS://docs.google.com/d/x", "HTTPS://docs.google.com/d/x"},
      {S::Drive, "http://docs.google.com/d/x", std::nullopt},
      {S::Drive, "https:/drive.google.com/ttps://x.test/i?b=c#d", std::nullopt},
      {S::Drive, "https:drive.google.com/d/x", std::nullopt},
      {S::Drive, "https:///drive.google.com/d/x", std::nullopt},
      {S::Drive, "https://docs.google.com:8443/d/x", std::nullopt},
      {S::Drive, "https://docs.google.com:80/d/x", std::nullopt},
      {S::Drive, "https://ana@docs.google.com/d/x", std::nullopt},
      {S::Drive, "https://ana:pw@docs.google.com/d/x", std::nullopt},
      {S::Drive, "https://:pw@docs.google.com/d/x", std::nullopt},
      {S::Drive, "https://docs.google.com/d/x y", std::nullopt},
      {S::Drive, "https://docs.google.com/d/x\ty", std::nullopt},
      {S::Drive, "https://docs.google.com/d/\x7f", std::nullopt},
      {S::Drive, "https://docs.google.com/d/\xc2\x85x", std::nullopt},
      {S::Drive, "docs.google.com/d/x", std::nullopt},
      {S::Drive, "javascript:alert(1)//docs.google.com", std::nullopt},
      {S::Drive, "https://docs.googl\xd0\xb5.com/d/x", std::nullopt},  // a Cyrillic e
      {S::Drive, "https://docs.google.com.evil.test/d/x", std::nullopt},
      {S::Drive, "https://evil.test/docs.google.com", std::nullopt},
      {S::Drive, "https://evil.test#@docs.google.com", std::nullopt},
      {S::Drive, "https://docs.google.com\\@evil.test/", std::nullopt},
      {S::Drive, "https://sub.docs.google.com/d/x", std::nullopt},  // exact hosts admit no subdomain
      {S::Drive, "https://docs.google.com./d/x", std::nullopt},
      {S::Drive, "https://github.com/a/b", std::nullopt},
      {S::Onedrive, "https://drive.google.com/file/d/x", std::nullopt},
      {S::Github, "https://github.com/velmoria/handbook/blob/main/README.md",
       "https://github.com/velmoria/handbook/blob/main/README.md"},
      {S::Github, "https://gist.github.com/x", std::nullopt},
      {S::Onedrive, "https://1drv.ms/w/s!x", "https://1drv.ms/w/s!x"},
      {S::Onedrive, "https://onedrive.live.com/?id=x", "https://onedrive.live.com/?id=x"},
      {S::Onedrive, "https://photos.onedrive.live.com/x", "https://photos.onedrive.live.com/x"},
      {S::Onedrive, "https://onedrive.com/x", std::nullopt},
      {S::Onedrive, "https://my.onedrive.com/x", "https://my.onedrive.com/x"},
      {S::Onedrive, "https://sharepoint.com/sites/x", std::nullopt},
      {S::Onedrive, "https://contoso.sharepoint.com/sites/x", "https://contoso.sharepoint.com/sites/x"},
      {S::Onedrive, "https://contoso-my.sharepoint.com/personal/x", "https://contoso-my.sharepoint.com/personal/x"},
      {S::Onedrive, "https://a.b.sharepoint.cn/x", "https://a.b.sharepoint.cn/x"},
      {S::Onedrive, "https://contoso.sharepoint.us/x", "https://contoso.sharepoint.us/x"},
      {S::Onedrive, "https://contoso.sharepoint-df.com/x", "https://contoso.sharepoint-df.com/x"},
      {S::Onedrive, "https://-contoso.sharepoint.com/x", std::nullopt},
      {S::Onedrive, "https://contoso-.sharepoint.com/x", std::nullopt},
      {S::Onedrive, "https://con_toso.sharepoint.com/x", std::nullopt},
      {S::Onedrive, "https://" + long_label + ".sharepoint.com/x", "https://" + long_label + ".sharepoint.com/x"},
      {S::Onedrive, "https://" + long_label + "a.sharepoint.com/x", std::nullopt},
      {S::Onedrive, "https://contososharepoint.com/x", std::nullopt},
      {S::Onedrive, "https://1drv.ms.evil.test/x", std::nullopt},
  };
  // Without a third argument the application's own host list applies.
  for (const auto& row : rows)
    EXPECT_EQ(safe_provider_open_url(row.source, row.link), row.shown) << row.link.value_or("(none)");
}

TEST(ConnectedDocumentLinks, ATestsOwnListReplacesTheApplications) {
  // A host in exact must match whole, while an entry in parents admits only hosts below it. The
  // calls below rely on both: x.tenant.example.test passes and tenant.example.test itself does
  // not.
  const OpenLinkHosts own{.drive = {.exact = {"files.example.test"}, .parents = {}},
                          .onedrive = {.exact = {}, .parents = {"tenant.example.test"}},
                          .github = {.exact = {}, .parents = {}}};
  EXPECT_EQ(safe_provider_open_url(S::Drive, "https://files.example.test/a", own), "https://files.example.test/a");
  // The built-in Drive host is refused here, which shows that the given list is used instead of
  // the application's, not added to it.
  EXPECT_EQ(safe_provider_open_url(S::Drive, "https://drive.google.com/a", own), std::nullopt);
  EXPECT_EQ(safe_provider_open_url(S::Onedrive, "https://x.tenant.example.test/a", own),
            "https://x.tenant.example.test/a");
  EXPECT_EQ(safe_provider_open_url(S::Onedrive, "https://tenant.example.test/a", own), std::nullopt);
  // Two empty lists refuse even the provider's usual host; empty does not mean unrestricted.
  EXPECT_EQ(safe_provider_open_url(S::Github, "https://github.com/a", own), std::nullopt);
}

// The items text is spliced in raw, so a caller can plant a malformed item. The tail closes the
// object: it must supply kind_counts and carry no trailing comma.
std::string catalog(const std::string& items, const std::string& tail = R"("kind_counts":[])") {
  return R"({"tenant_id":"ws","items":[)" + items +
         R"(],"total":1,"limit":100,"offset":0,"has_more":false,"sources":[],)" + tail + "}";
}

// The extra text follows the last member directly, so it has to begin with a comma, or be empty.
std::string item(const std::string& extra = "") {
  return R"({"document_id":")" + kId + R"(","name":"n","source":"github","kind":"text","preview_kind":"text")" +
         extra + "}";
}

TEST(ConnectedDocumentCatalog, ReadsStrictlyAndJudgesLinksWithTheGivenList) {
  // The item mixes what the reader tolerates: a null mime_type reads as absent, and the unknown
  // key "x" is ignored. The second argument must equal the reply's tenant_id, "ws".
  auto page = parse_catalog_response(catalog(item(R"(,"mime_type":null,"open_url":"https://github.com/a","x":{"y":1})")), "ws");
  ASSERT_TRUE(page.has_value()) << page.error().display();
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].mime_type, std::nullopt);
  EXPECT_EQ(page->items[0].open_url, "https://github.com/a");
  // With no hosts allowed the same link is dropped from the item, but the page still parses: a
  // refused link does not fail the catalog.
  const OpenLinkHosts none{};
  EXPECT_EQ(parse_catalog_response(catalog(item(R"(,"open_url":"https://github.com/a")")), "ws", none)->items[0].open_url,
            std::nullopt);

  const std::string malformed = "runtime error: connected documents catalog response was malformed";
  struct Row {
    const char* name;
    std::string body;
    std::string error;
    // Defaults to the tenant that the bodies carry, so only the row about another workspace has to
    // set it.
    std::string expected_tenant = "ws";
  };
  // 4294967296 is 2^32, one more than an unsigned 32-bit field can hold, so the limit must be
  // refused, not wrapped to 0. The repeated key row adds a second "name" to an item that already
  // has one. The last body is well formed and fails only because "ws" is not "ws2", which has its
  // own message.
  const Row rows[] = {
      {"limit past u32", R"({"tenant_id":"ws","items":[],"total":0,"limit":4294967296,"offset":0,"has_more":false,"sources":[],"kind_counts":[]})", malformed},
      {"size as text", catalog(item(R"(,"size_bytes":"1")")), malformed},
      {"preview kind outside its list", catalog(R"({"document_id":")" + kId + R"(","name":"n","source":"github","kind":"text","preview_kind":"video"})"), malformed},
      {"a kind count of kind video", catalog(item(), R"("kind_counts":[{"kind":"video","document_count":1}])"), malformed},
      {"a repeated key inside an item", catalog(item(R"(,"name":"again")")), malformed},
      {"empty", "", malformed},
      {"another workspace", catalog(item()), "runtime error: connected documents catalog returned the wrong Workspace", "ws2"},
  };
  for (const auto& row : rows) {
    auto got = parse_catalog_response(row.body, row.expected_tenant);
    ASSERT_FALSE(got.has_value()) << row.name;
    EXPECT_EQ(got.error().display(), row.error) << row.name;
  }
}

TEST(ConnectedDocumentBody, CapsAtTheLimitAndChecksTheText) {
  // The limit is inclusive: 10 bytes pass a cap of 10. The spaces come back untouched, so this
  // step neither trims nor parses JSON.
  EXPECT_EQ(response_body(ReadBody{std::string(10, ' '), false}, 10).value(), std::string(10, ' '));
  struct Row {
    ReadBody read;
    std::string error;
  };
  // The flag marks a read that broke off. The second row sets it on 11 bytes and still expects the
  // size message, so the cap must be checked before the flag. The last row is short and complete,
  // which leaves its encoding as the only ground for refusal.
  const Row rows[] = {
      {{std::string(11, ' '), false}, "runtime error: connected documents response exceeded the safe size limit"},
      {{std::string(11, ' '), true}, "runtime error: connected documents response exceeded the safe size limit"},
      {{"{", true}, "runtime error: connected documents response read failed"},
      {{"\xff", false}, "runtime error: connected documents response was not UTF-8"},
  };
  for (const auto& row : rows) {
    auto got = response_body(row.read, 10);
    ASSERT_FALSE(got.has_value()) << row.error;
    EXPECT_EQ(got.error().display(), row.error);
  }
}

}  // namespace
}  // namespace velmoria::commands::connected_documents
