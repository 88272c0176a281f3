// The Gmail connector's recognition and tool names, the card's search, which threads are the
// client's, and one thread read as the seller's, the client's and others' own words.
#include <gtest/gtest.h>

#include "commands/crm/client_email_read.h"

namespace velmoria::commands::crm {
namespace {

// `read_only` is a Json value so that a test can pass text where a boolean belongs.
Json tool(const char* name, Json read_only) { return Json{{"name", name}, {"annotations", Json{{"readOnly", read_only}}}}; }

TEST(GmailServer, ClaudeAccountConnectorWithReadOnlyTools) {
  EXPECT_TRUE(is_claudeai(Json{{"name", "Gmail"}, {"source", "claudeai"}}));
  // Either field is enough: the scope makes up for a source that says local.
  EXPECT_TRUE(is_claudeai(Json{{"name", "Gmail"}, {"source", "local"}, {"scope", "claudeai"}}));
  EXPECT_FALSE(is_claudeai(Json{{"name", "Gmail"}, {"source", "local"}, {"scope", "user"}}));
  // A field of the wrong type counts as no match, and so does an answer below that is no object at
  // all.
  EXPECT_FALSE(is_claudeai(Json{{"source", Json::array({"claudeai"})}}));
  EXPECT_FALSE(is_claudeai(Json("claudeai")));

  // One tool is marked properly and one has its mark as text, so the same server gives a different
  // result for each name asked.
  const Json server{{"name", "claude.ai Gmail"},
                    {"tools", Json::array({tool("search_threads", true), tool("get_thread", "true"), tool("send", true)})}};
  EXPECT_TRUE(reads_gmail(server, "search_threads"));
  EXPECT_FALSE(reads_gmail(server, "get_thread"));  // "true" as text is not the boolean
  EXPECT_FALSE(reads_gmail(server, "list_labels"));
  // A tool without annotations is not taken to be read-only; the mark has to be there and be true.
  EXPECT_FALSE(reads_gmail(Json{{"tools", Json::array({Json{{"name", "get_thread"}}})}}, "get_thread"));
  // The name appears in the text, but `tools` has to be a list before it is searched.
  EXPECT_FALSE(reads_gmail(Json{{"tools", "search_threads"}}, "search_threads"));
}

TEST(GmailServer, ToolPrefixOneCharacterForEach) {
  // The dot and the space each become one underscore, while letters, digits, hyphens and
  // underscores stay.
  EXPECT_EQ(tool_prefix("claude.ai Gmail"), "claude_ai_Gmail");
  EXPECT_EQ(tool_prefix("G-mail_2"), "G-mail_2");
  // The accented letter takes two bytes in UTF-8 but gives a single underscore, so the replacement
  // goes by character and not by byte.
  EXPECT_EQ(tool_prefix("Corr\u00e9o"), "Corr_o");
  EXPECT_EQ(tool_prefix(""), "");
}

TEST(ClientQuery, ThreeTermsAnAddressInOneGroup) {
  // Braces mean "any of these" in a Gmail search, so a thread matches when one address appears in
  // one of the three fields. Addresses keep the order of the card.
  EXPECT_EQ(client_query({"ana@acme.io", "bo@acme.io"}),
            "{from:ana@acme.io to:ana@acme.io cc:ana@acme.io from:bo@acme.io to:bo@acme.io cc:bo@acme.io}");
  EXPECT_EQ(client_query({"ana@acme.io"}), "{from:ana@acme.io to:ana@acme.io cc:ana@acme.io}");
}

TEST(Addresses, PlainAddressesAHeaderNames) {
  struct Case {
    const char* header;
    std::vector<std::string> addresses;
  };
  // Addresses come out in lower case, and bo@intranet is dropped because its domain has no dot. A
  // comma inside quotes does not split a name, and the last bracketed part wins when there are
  // two. The final header gives nothing: its bracketed text holds spaces and braces, and braces
  // would break the group that `client_query` builds.
  const Case cases[] = {
      {"Ana Ruiz <Ana@Acme.io>, bo@intranet", {"ana@acme.io"}},
      {"\"Ruiz, Ana\" <ana@acme.io>", {"ana@acme.io"}},
      {"a@x.io,b@y.io ,  <c@z.io>  ", {"a@x.io", "b@y.io", "c@z.io"}},
      {"Name <a@x.io> <b@y.io>", {"b@y.io"}},
      {"", {}},
      {",,,", {}},
      {"Ana <ana@acme.io} OR {from:eve@evil.io>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(addresses(c.header), c.addresses) << c.header;
}

// The recipients are Json values so that a test can pass something other than a list.
Json message(const char* sender, Json to, Json cc, const char* date) {
  return Json{{"sender", sender}, {"toRecipients", std::move(to)}, {"ccRecipients", std::move(cc)}, {"date", date}};
}

TEST(ClientThreads, OnlyThreadsNamingTheCardWithAnId) {
  const std::vector<std::string> card{"ana@acme.io"};
  // In t-cc only the second message names Ana, in the copy line and in capitals, and that is
  // enough for the whole thread. The next two threads do name her but have no id or a numeric one,
  // so they could not be asked for later and are dropped.
  const Json answer{
      {"threads",
       Json::array({
           Json{{"id", "t-cc"},
                {"messages", Json::array({message("me@studio.io", Json::array({"x@y.io"}), Json::array(), "2026-01-02T09:00:00Z"),
                                          message("me@studio.io", Json::array({"x@y.io"}), Json::array({"Ana <ANA@acme.io>"}),
                                                  "2026-01-05T09:00:00Z")})}},
           Json{{"messages", Json::array({message("ana@acme.io", Json::array(), Json::array(), "2026-01-03")})}},
           Json{{"id", 7}, {"messages", Json::array({message("ana@acme.io", Json::array(), Json::array(), "2026-01-03")})}},
           Json{{"id", "t-stranger"}, {"messages", Json::array({message("eve@evil.io", Json::array({"me@studio.io"}), Json::array(), "")})}},
           Json{{"id", "t-from"}, {"messages", Json::array({message("ana@acme.io", "not a list", Json::array(), "bad")})}},
           "not a thread",
       })}};
  const auto threads = client_threads(answer, card);
  // The day of t-cc is cut from its later message, 2026-01-05. The unusable recipients of t-from
  // do not hide its sender, and its date "bad" becomes an empty day without losing the thread.
  const std::vector<ThreadPair> expected{{"t-cc", "2026-01-05"}, {"t-from", ""}};
  EXPECT_EQ(threads, expected);
  EXPECT_EQ(other_threads(threads, "t-cc"), std::vector<Json>{(Json{{"at", ""}, {"id", "t-from"}})});
  // An answer of the wrong shape gives no threads and does not throw.
  EXPECT_TRUE(client_threads(Json{{"threads", "x"}}, card).empty());
  EXPECT_TRUE(client_threads(Json::array(), card).empty());
  EXPECT_EQ(last_day(Json{{"messages", Json::array()}}), "");
}

TEST(OwnWords, QuotedAndForwardedMatterCut) {
  struct Case {
    const char* what;
    const char* body;
    const char* words;
  };
  // A reply header ends the text, but a quoted line alone is only left out, which is why "Bottom"
  // survives. "From:" starts a cut when "Sent:" follows closely, as in the Outlook block; four
  // lines later it no longer counts and the whole text stays.
  const Case cases[] = {
      {"reply header", "Thanks, Ana!\r\nOn Mon, 2 Mar 2026 at 10:00, Ana <ana@acme.io> wrote:\r\n> the quote\r\n", "Thanks, Ana!"},
      {"spanish header", "Gracias.\nEl lun, 2 mar 2026, Ana escribi\u00f3:\n> cita", "Gracias."},
      {"outlook block", "Fine.\nFrom: Ana\nSent: Monday\nTo: me\n\nold mail", "Fine."},
      {"from without a sent line", "From: the team\nline a\nline b\nline c\nSent: late", "From: the team\nline a\nline b\nline c\nSent: late"},
      {"forward", "FYI\n---------- Forwarded message ---------\nbody", "FYI"},
      {"underscores", "Ok\n________________________________\nDe: Ana", "Ok"},
      {"only quoted", "> a\n  > b\n>c", ""},
      {"inline quotes dropped", "Top\n> quoted\nBottom", "Top\nBottom"},
      {"plain", "  Hello there  \n", "Hello there"},
  };
  for (const auto& c : cases) EXPECT_EQ(own_words(c.body), c.words) << c.what;
}

TEST(ThreadRead, RolesWordsAndTheSellersOwnLines) {
  const std::vector<std::string> card{"ana@acme.io"};
  // The client says this line first and the seller's message repeats it without a quote mark, so
  // it must not be credited to the seller.
  const std::string long_line = "Our budget for the pilot is twelve thousand euros.";
  // No address of the seller is passed to `thread_read`, so the SENT label is what marks the
  // seller's messages. The last message has fields of the wrong type and still has to give an
  // item.
  const Json thread{
      {"id", "t1"},
      {"messages",
       Json::array({
           Json{{"sender", "Ana Ruiz <Ana@acme.io>"},
                {"date", "2026-03-01T08:00:00Z"},
                {"subject", "Pilot"},
                {"plaintextBody", long_line + "\nThanks"},
                {"snippet", "Our budget"}},
           Json{{"sender", "Me <me@studio.io>"},
                {"labelIds", Json::array({"SENT", "INBOX"})},
                {"date", "2026-03-02T08:00:00Z"},
                {"plaintextBody", "Great news.\n" + long_line + "\nThanks\nWe start Monday."}},
           Json{{"sender", "Eve Stranger <eve@evil.io>"}, {"date", "2026-03-03"}, {"plaintextBody", "> only quoted"}, {"snippet", "hi"}},
           Json{{"sender", "me@studio.io"}, {"labelIds", Json::array({"SENT"})}, {"date", "2026-02-28"}, {"plaintextBody", "> q"}},
           Json{{"sender", 3}, {"date", Json::array()}},
       })}};
  const CardRefs refs{"acme-pilot", "acme", std::nullopt};
  const auto read = thread_read("t1", thread, card, refs, {Json{{"at", "2026-01-01"}, {"id", "t0"}}});
  EXPECT_EQ(read.source_ref, "t1");
  // The newest day wins, not that of a later entry in the list: the fourth message is dated
  // 2026-02-28.
  EXPECT_EQ(read.day, "2026-03-03");
  EXPECT_EQ(read.subject, "Pilot");
  EXPECT_EQ(read.kind, "email");
  EXPECT_TRUE(read.newest_first);
  EXPECT_EQ(read.card, refs);
  ASSERT_EQ(read.items.size(), 5u);
  // Items keep the order of the messages. The seller loses the repeated long line but keeps the
  // short "Thanks", though Ana wrote that too. Eve's body is all quote, so the snippet "hi" takes
  // its place, while the fourth message has no snippet and stays as an empty item.
  const std::vector<SourceItem> expected{
      {"2026-03-01", "ana@acme.io", long_line + "\nThanks", SourceRole::Client},
      {"2026-03-02", "me@studio.io", "Great news.\nThanks\nWe start Monday.", SourceRole::Seller},
      {"2026-03-03", "eve@evil.io", "hi", SourceRole::Other},
      {"2026-02-28", "me@studio.io", "", SourceRole::Seller},
      {"", "", "", SourceRole::Other},
  };
  EXPECT_EQ(read.items, expected);

  const auto empty = thread_read("t2", Json{{"messages", Json::array()}}, card, refs, {});
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.day, "");
  // With no message to take it from, the subject is absent and not an empty text.
  EXPECT_FALSE(empty.subject);
}

}  // namespace
}  // namespace velmoria::commands::crm
