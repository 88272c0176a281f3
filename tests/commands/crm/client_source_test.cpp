// The card a client tool names, the address, squeeze and day normalisers, and the run's record of
// the conversations read in a chat.
#include <gtest/gtest.h>

#include "commands/crm/client_source.h"

namespace velmoria::commands::crm {
namespace {

// Input is trimmed, one pair of angle brackets is removed and the rest is lower-cased. What is not
// then a bare ASCII address with a dotted domain gives nothing instead of a repaired guess.
TEST(PlainAddress, OneFormOrNothing) {
  struct Case {
    const char* text;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"<Ana.Ruiz@Example.COM>", "ana.ruiz@example.com"},
      {"  ana@example.com \n", "ana@example.com"},
      {"ana+deals@mail.example.co.uk", "ana+deals@mail.example.co.uk"},
      {"J\u00f3se@example.com", std::nullopt},  // accented local part
      {"ANA@EXAMPLE.COM", "ana@example.com"},
      {"ana@localhost", std::nullopt},
      {"ana@.example.com", std::nullopt},
      {"ana@example.com.", std::nullopt},
      {"@example.com", std::nullopt},
      {"ana@", std::nullopt},
      {"ana", std::nullopt},
      {"ana@ex_ample.com", std::nullopt},
      {"ana@b@example.com", std::nullopt},
      {"ana ruiz@example.com", std::nullopt},
      {"ana@example.com} OR from:x@y.io", std::nullopt},  // a Gmail operator never reaches a query
      {"from:ana@example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_address(c.text), c.address) << c.text;
}

// Runs of whitespace become one space, the ends are trimmed and letters are lower-cased. A
// non-breaking space counts as whitespace, and case folding reaches beyond ASCII, as the accented
// capital shows.
TEST(Squeeze, SpacesFoldedAndLowerCased) {
  EXPECT_EQ(squeeze("  We  can\nSHIP\u00a0in   May "), "we can ship in may");
  EXPECT_EQ(squeeze("\u00c1NGEL"), "\u00e1ngel");
  // Whitespace alone squeezes to an empty string, so callers that search for squeezed text have to
  // treat empty as a case of its own.
  EXPECT_EQ(squeeze(" \n\t "), "");
}

// The test is on shape: four, two and two ASCII digits with dashes, after leading spaces. So
// 2026-13-45 passes although no such day exists, while an Arabic-Indic digit in the year is
// refused.
TEST(CalendarDay, FrontOfATimestampOnly) {
  struct Case {
    const char* text;
    const char* day;
  };
  const Case cases[] = {{" 2026-03-04T10:00:00Z", "2026-03-04"}, {"2026-3-04", ""},  {"", ""},
                        {"2026-13-45", "2026-13-45"},            {"2026-03-0", ""},  {"2026/03/04", ""},
                        {"\u0662026-03-04", ""}};
  for (const auto& c : cases) EXPECT_EQ(calendar_day(c.text), c.day) << c.text;
}

CrmContact person(std::string slug, std::optional<std::string> account, std::optional<std::string> email) {
  CrmContact c;
  c.slug = std::move(slug);
  // Copied from the member because the parameter slug has already been moved from.
  c.name = c.slug;
  c.account = std::move(account);
  c.email = std::move(email);
  return c;
}

// The people cover the ways an address can be missing or out of place: ana's is not plain, gu has
// none, di has no company and fa has an empty one, which counts as none.
CrmSnapshot fixture() {
  CrmSnapshot s;
  CrmAccount acme;
  acme.slug = "acme";
  acme.name = "Acme";
  CrmAccount other;
  other.slug = "globex";
  other.name = "Globex";
  s.accounts = {acme, other};
  s.contacts = std::vector<CrmContact>{
      person("ana", "acme", "Ana <ana@acme.io>"),  // not a plain address: no address
      person("bo", "acme", "BO@acme.io"),
      person("cy", "globex", "cy@globex.io"),
      person("di", std::nullopt, "di@free.io"),
      person("ed", "acme", "ed@acme.io"),
      person("fa", "", "fa@free.io"),
      person("gu", "acme", std::nullopt),
  };
  CrmDeal deal;
  deal.slug = "acme-pilot";
  deal.account = "acme";
  // Traced for this deal: cy works for globex and is passed over, ed and di stay in this order,
  // and nobody matches no contact. Then the rest of acme follows, which is bo alone, as ana and gu
  // have no usable address.
  deal.contacts = {"cy", "ed", "di", "nobody"};
  CrmDeal loose;
  loose.slug = "loose";
  // With no company on the deal, listed people who have one are passed over, so bo goes and di and
  // fa remain.
  loose.contacts = {"di", "bo", "fa"};
  s.deals = {deal, loose};
  return s;
}

TEST(CardContacts, PeopleOfTheCardInOrder) {
  struct Case {
    const char* what;
    Json input;
    // The expected card is compared whole: the addresses in order, then the deal, the company and
    // the person. A person's card also carries their company, as with cy and globex.
    CardContacts card;
  };
  const Case cases[] = {
      {"deal: listed of its company or none, then the rest of the company", Json{{"deal", "acme-pilot"}},
       {{"ed@acme.io", "di@free.io", "bo@acme.io"}, "acme-pilot", "acme", std::nullopt}},
      {"deal without a company: listed people without one", Json{{"deal", " loose "}},
       {{"di@free.io", "fa@free.io"}, "loose", std::nullopt, std::nullopt}},
      {"company", Json{{"kind", "account"}, {"id", "acme"}}, {{"bo@acme.io", "ed@acme.io"}, std::nullopt, "acme", std::nullopt}},
      {"person", Json{{"kind", "contact"}, {"id", "cy"}}, {{"cy@globex.io"}, std::nullopt, "globex", "cy"}},
      {"person without e-mail", Json{{"kind", "contact"}, {"id", "gu"}}, {{}, std::nullopt, "acme", "gu"}},
      {"blank deal falls through", Json{{"deal", "   "}, {"kind", "account"}, {"id", "globex"}},
       {{"cy@globex.io"}, std::nullopt, "globex", std::nullopt}},
  };
  const auto snapshot = fixture();
  for (const auto& c : cases) {
    auto card = card_contacts(snapshot, c.input);
    ASSERT_TRUE(card) << c.what << ": " << card.error().display();
    EXPECT_EQ(*card, c.card) << c.what;
  }
}

// Kinds are matched exactly, so "Account" is refused. An input that is not an object gets the same
// message as one with missing fields, so the model reads one instruction for both.
TEST(CardContacts, RefusalsTheModelReads) {
  struct Case {
    Json input;
    const char* message;
  };
  const Case cases[] = {
      {Json{{"deal", "nope"}}, "bad input: no deal `nope`; name a deal by the slug crm_read gave"},
      {Json{{"kind", "Account"}, {"id", "acme"}}, "bad input: name a deal (`deal`), or a client by `kind` account or contact and `id`"},
      {Json{{"kind", "account"}}, "bad input: name a deal (`deal`), or a client by `kind` account or contact and `id`"},
      {Json::array(), "bad input: name a deal (`deal`), or a client by `kind` account or contact and `id`"},
      {Json{{"kind", "account"}, {"id", "initech"}}, "bad input: no company `initech`"},
      {Json{{"kind", "contact"}, {"id", "zed"}}, "bad input: no person `zed`"},
  };
  const auto snapshot = fixture();
  for (const auto& c : cases) {
    auto card = card_contacts(snapshot, c.input);
    ASSERT_FALSE(card) << c.input.dump();
    EXPECT_EQ(card.error().display(), c.message);
  }
  CrmSnapshot no_people = snapshot;
  // Contacts are optional in a snapshot. Without them a person cannot be found, but a deal still
  // resolves and just has no addresses.
  no_people.contacts.reset();
  auto missing = card_contacts(no_people, Json{{"kind", "contact"}, {"id", "bo"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "bad input: no person `bo`");
  auto empty_deal = card_contacts(no_people, Json{{"deal", "acme-pilot"}});
  ASSERT_TRUE(empty_deal);
  EXPECT_TRUE(empty_deal->addresses.empty());
}

// Of 25 people the first 20 in snapshot order are taken, p0 to p19. Sorting by name would have put
// p10 straight after p1.
TEST(CardContacts, TwentyAddressesAtMost) {
  CrmSnapshot s;
  CrmAccount big;
  big.slug = "big";
  s.accounts = {big};
  s.contacts = std::vector<CrmContact>{};
  for (int i = 0; i < 25; ++i) s.contacts->push_back(person("p" + std::to_string(i), "big", "p" + std::to_string(i) + "@big.io"));
  auto card = card_contacts(s, Json{{"kind", "account"}, {"id", "big"}});
  ASSERT_TRUE(card);
  ASSERT_EQ(card->addresses.size(), 20u);
  EXPECT_EQ(card->addresses.front(), "p0@big.io");
  EXPECT_EQ(card->addresses.back(), "p19@big.io");
}

TEST(ReadRecord, RecordsReadsOnTheirCard) {
  ReadRecord record;
  // A conversation that was not read gives no card, no day and no seller words, rather than an
  // error.
  EXPECT_FALSE(record.card("email", "t1"));
  EXPECT_FALSE(record.day("email", "t1"));
  EXPECT_FALSE(record.sellers_words("email", "t1", "x"));

  const CardRefs card{"acme-pilot", "acme", std::nullopt};
  record.record_read("email", "t1", "2026-03-01", card, {});
  EXPECT_EQ(record.card("email", "t1"), card);
  EXPECT_EQ(record.day("email", "t1"), "2026-03-01");
  // Entries are keyed by source and reference together, so the same id under another source is
  // unknown.
  EXPECT_FALSE(record.card("chat", "t1"));
  EXPECT_FALSE(record.sellers_words("email", "t1", "anything"));

  // A second read of the same conversation adds its seller lines, but the first card stays and an
  // empty day does not erase the known one.
  record.record_read("email", "t1", "", CardRefs{"other", std::nullopt, std::nullopt}, {"We can ship the pilot in May, sooner if needed."});
  EXPECT_EQ(record.day("email", "t1"), "2026-03-01");
  EXPECT_EQ(record.card("email", "t1"), card);
  // A day that is not empty replaces the old one even though it is earlier: the latest read
  // decides, not the latest date.
  record.record_read("email", "t1", "2026-02-01", card, {"Second line."});
  EXPECT_EQ(record.day("email", "t1"), "2026-02-01");

  struct Case {
    const char* words;
    bool seller;
  };
  // Words match as part of a squeezed line, so case and spacing do not matter. Blank words are
  // refused, although an empty string would be found in any line. The last row joins the end of
  // one line to the start of the next and fails, because lines are searched one by one.
  const Case cases[] = {{"WE can  ship\nthe PILOT", true}, {"second line", true}, {"ship in june", false},
                        {"  \n ", false},                  {"", false},           {"may, sooner if needed. second", false}};
  for (const auto& c : cases) EXPECT_EQ(record.sellers_words("email", "t1", c.words), c.seller) << c.words;
  EXPECT_FALSE(record.sellers_words("email", "t2", "second line"));
}

}  // namespace
}  // namespace velmoria::commands::crm
