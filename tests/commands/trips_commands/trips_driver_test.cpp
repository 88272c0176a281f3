// The travel desk's four commands as the headless driver answers them: JSON lines in, reply lines
// out, the folder and file pickers answered by {"folder_choice"} and {"file_choice"} lines, a
// signed-in member, real folders, and the files compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/session.h"
#include "auth/tenants_index.h"
#include "core/text/base64.h"
#include "headless_driver.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

// The emoji is spelled as its UTF-8 bytes. A hex escape runs on through any hex digits that
// follow, so the space after \xB3 also ends the last one.
const std::string kTravel = "\xF0\x9F\xA7\xB3 Travel";

// Joins header, payload and signature with dots, the first two as base64url without padding, the
// way a JWT is laid out. The third part is the literal text sig, so nothing is signed. The subject
// goes into the JSON unescaped and must hold no quote or backslash.
std::string jwt(std::string_view subject, std::uint64_t exp) {
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  // Doubled braces in the format string come out as single ones: jwt("user_me", 1000) encodes the
  // payload {"sub":"user_me","exp":1000}.
  return part(R"({"alg":"none"})") + "." + part(fmt::format(R"({{"sub":"{}","exp":{}}})", subject, exp)) + ".sig";
}

// The back end and the driver are built over one writer and one set of dialogs. That sharing lets
// a test queue a picker choice as an input line and read the command's reply from output_.
class TripsThroughDriver : public ::testing::Test {
 protected:
  // The default member initializers have run before this body, so context_, writer_ and dialogs_
  // are ready to hand over. Checks here are EXPECT because gtest's ASSERT macros return from the
  // function and cannot be used in a constructor.
  TripsThroughDriver() {
    auto options = testing::test_backend_options();
    // The back end manages the same ScriptedDialogs object that the driver is given below, so a
    // choice queued by an input line reaches the command that opens the picker.
    options.register_window_plugins = [dialogs = dialogs_](AppHandle& app) { app.manage<Dialogs>(dialogs); };
    backend_ = std::make_unique<Backend>(context_, writer_, std::move(options));
    driver_ = std::make_unique<HeadlessDriver>(*backend_, writer_);
    driver_->set_dialogs(dialogs_);
    // Whole seconds since the epoch, the unit the exp claim uses. The token and the personal
    // session both run out an hour from here, well after a test ends.
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count());
    // The label Alpha stored here is the name that trips_read_all later lists under
    // scopes_scanned, in place of the id ws-a.
    EXPECT_TRUE(auth::store_token(auth::keyring(), *auth::tenants_index(), "ws-a", auth::LabelUpdate::replace("Alpha"),
                                  jwt("user_me", now + 3600)));
    EXPECT_TRUE(auth::store_personal_session("ws-a", auth::PersonalSessionRecord{"a", "r", now + 3600, "user_me", ""}));
  }
  // The order matters: running commands get up to 30 seconds to finish, then the driver goes,
  // since it was built on a reference to the back end, and only then is the back end shut down and
  // freed. The app log is last given a context with an empty environment in place of the one built
  // on this test's home.
  ~TripsThroughDriver() override {
    driver_->finish(std::chrono::seconds(30));
    driver_.reset();
    backend_->shutdown();
    backend_.reset();
    telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), clock_));
  }

  // One line through the driver; the reply line that came out, without its id (null for a line
  // that gets none, like a scripted choice).
  Json line(const Json& message) {
    // output_ collects everything the shared writer prints, so it is emptied first; what is read
    // below then belongs to this message alone.
    output_.str("");
    driver_->handle_line(message.dump());
    // The output is read only after finish returns, and a result other than 0 fails the test with
    // the message that caused it.
    EXPECT_EQ(driver_->finish(std::chrono::seconds(30)), 0u) << message;
    std::istringstream lines(output_.str());
    Json reply;
    for (std::string text; std::getline(lines, text);) {
      auto j = Json::parse(text);
      if (!j.contains("id")) continue;
      // reply stays null until the first line with an id is found, so a non-null value here means
      // a second answer to the same message.
      EXPECT_TRUE(reply.is_null()) << "two replies to " << message;
      // For a message sent without an id the expected value is null, so a numbered reply to a
      // scripted choice fails here.
      EXPECT_EQ(j["id"], message.value("id", Json()));
      // Dropping the id lets callers compare a whole reply without knowing which serial number the
      // command got.
      j.erase("id");
      reply = std::move(j);
    }
    return reply;
  }
  // Ids count 1, 2, 3 within a test; gtest builds a new fixture for each test, so the count starts
  // again.
  Json command(const std::string& name, const Json& args) { return line({{"id", ++serial_}, {"cmd", name}, {"args", args}}); }

  // Connects a folder to ws-a by way of the folder picker. The folder is created and its choice
  // queued before the command runs, as the command takes its answer from that queue. The canonical
  // path is returned, with any symlink in the temporary directory resolved.
  fs::path grant(const std::string& name) {
    auto folder = home_.path() / name;
    fs::create_directories(folder);
    EXPECT_TRUE(line({{"folder_choice", folder.string()}}).is_null());
    auto granted = command("documents_pick_folder", {{"scopeId", "ws-a"}});
    // Requiring an object rules out {"ok":null} as well as an error.
    EXPECT_TRUE(granted.contains("ok") && granted["ok"].is_object()) << granted;
    return fs::canonical(folder);
  }

  // The window is fixed at 1 to 10 October 2026, so the legs a test passes decide which days stay
  // open.
  static Json trip(std::string slug, Json legs) {
    return {{"slug", slug}, {"title", "Trip " + slug}, {"window_start", "2026-10-01"}, {"window_end", "2026-10-10"},
            {"segments", legs}};
  }
  static Json leg(std::string city, std::string arrive, std::string depart) {
    return {{"city", city}, {"country", "Portugal"}, {"arrive", arrive}, {"depart", depart}, {"status", "locked"},
            {"scope", "personal"}};
  }
  // No file path appears among the arguments: the file comes from the picker, so a file_choice
  // line has to be sent before each import that gets that far.
  static Json import_args() {
    return {{"scopeId", "ws-a"}, {"trip", "lisbon"}, {"city", "Lisbon"}, {"shelf", "eat"}, {"exportedAt", "2026-08-01"}};
  }

  // Members are built in this order and destroyed in reverse. home_ comes first because env_ needs
  // its path, and output_ precedes the writer that refers to it. backend_ and driver_ are filled
  // in by the constructor body.
  testing::TempDir home_{"velmoria-trips-driver"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  std::shared_ptr<SystemClock> clock_ = std::make_shared<SystemClock>();
  Context context_{env_, clock_};
  std::ostringstream output_;
  std::shared_ptr<LineWriter> writer_ = std::make_shared<LineWriter>(output_);
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<HeadlessDriver> driver_;
  int serial_ = 0;
};

// The steps build on each other's files: the import expects the dossier to hold Tasca already, and
// the final read counts what all the writes left behind.
TEST_F(TripsThroughDriver, TheFourCommandsWriteAndReadTheFiles) {
  // With no folder granted yet, reading succeeds with zero sources instead of failing.
  EXPECT_EQ(command("trips_read_all", {{"scopeId", "ws-a"}})["ok"]["sources_scanned"], 0);
  const auto root = grant("Vault");

  auto written = command("trips_write_itinerary",
                         {{"scopeId", "ws-a"},
                          {"input", trip("lisbon", {leg("Lisbon", "2026-10-01", "2026-10-03"),
                                                    leg("Porto", "2026-10-06", "2026-10-10")})}});
  ASSERT_TRUE(written.contains("ok")) << written;
  EXPECT_EQ(written["ok"]["folder"], "Vault");
  EXPECT_EQ(written["ok"]["file"], kTravel + "/Itineraries/lisbon.md");
  // Lisbon ends on the 3rd and Porto starts on the 6th, so the open days are the 4th and 5th,
  // counted inclusively as 2.
  EXPECT_EQ(written["ok"]["itinerary"]["open_windows"], Json::parse(R"([{"index":1,"start":"2026-10-04","end":"2026-10-05","days":2,"after":"Lisbon","before":"Porto"}])"));
  const auto itinerary = root / (kTravel + "/Itineraries/lisbon.md");
  // The open window from the reply is absent from the file: it is worked out from the segments and
  // not stored.
  EXPECT_EQ(file_text(itinerary),
            "---\ntype: 'travel_itinerary'\nslug: 'lisbon'\ntitle: 'Trip lisbon'\nscope: 'personal'\n"
            "window_start: '2026-10-01'\nwindow_end: '2026-10-10'\nsegments:\n"
            "- city: 'Lisbon'\n  country: 'Portugal'\n  arrive: '2026-10-01'\n  depart: '2026-10-03'\n"
            "  status: 'locked'\n  scope: 'personal'\n"
            "- city: 'Porto'\n  country: 'Portugal'\n  arrive: '2026-10-06'\n  depart: '2026-10-10'\n"
            "  status: 'locked'\n  scope: 'personal'\n---\n\n# Trip lisbon\n");

  // The coordinate is sent as JSON numbers, but the dossier compared further down holds it as the
  // quoted strings '38.7' and '-9.14'.
  EXPECT_EQ(command("trips_write_dossier_entry",
                    {{"scopeId", "ws-a"}, {"trip", "lisbon"}, {"city", "Lisbon"},
                     {"entry", {{"shelf", "eat"}, {"name", "Tasca"}, {"recorded_by", "wayfen"},
                                {"coordinate", {{"lat", 38.7}, {"lon", -9.14}}}}}}),
            Json::parse(R"({"ok":{"folder":"Vault","file":")" + kTravel + R"(/Dossiers/lisbon/lisbon.md"}})"));

  // The file's name without its extension becomes the list name, and its slug want-to-go ends the
  // receipt's file name.
  const auto csv = home_.path() / "Want to go.csv";
  // The second row has a note but no title, so it counts as imported but cannot be placed: 2
  // imported, 1 placed, 1 unplaced. The temporary stream closes at the end of the statement, so
  // the file is complete before the import reads it.
  std::ofstream(csv) << "Title,Note,URL\nMiradouro,view,http://m/1\n,orphan,\n";
  line({{"file_choice", csv.string()}});
  EXPECT_EQ(command("trips_import_saved_places", import_args()),
            Json::parse(R"({"ok":{"folder":"Vault","dossier_file":")" + kTravel + R"(/Dossiers/lisbon/lisbon.md",)"
                        R"("receipt_file":")" + kTravel + R"(/Saved Places/lisbon/lisbon-want-to-go.md",)"
                        R"("list":"Want to go","imported":2,"placed":1,"unplaced":1}})"));
  // The imported place is added after Tasca, which is kept unchanged. URL becomes link, Note
  // becomes note, the shelf comes from the arguments and as_of is the exportedAt date.
  EXPECT_EQ(file_text(root / (kTravel + "/Dossiers/lisbon/lisbon.md")),
            "---\ntype: 'travel_city_dossier'\ntrip: 'lisbon'\ncity: 'Lisbon'\nentries:\n"
            "- shelf: 'eat'\n  name: 'Tasca'\n  lat: '38.7'\n  lon: '-9.14'\n  recorded_by: 'wayfen'\n"
            "- shelf: 'eat'\n  name: 'Miradouro'\n  link: 'http://m/1'\n  note: 'view'\n  recorded_by: 'operator'\n"
            "  source: 'Google Takeout - Want to go'\n  as_of: '2026-08-01'\n---\n\n# Lisbon\n");
  // The receipt keeps the counts and the list name; the row without a title shows up only as
  // unplaced: 1.
  EXPECT_EQ(file_text(root / (kTravel + "/Saved Places/lisbon/lisbon-want-to-go.md")),
            "---\ntype: 'travel_saved_places'\ntrip: 'lisbon'\ncity: 'Lisbon'\nexported_at: '2026-08-01'\nlists:\n"
            "- name: 'Want to go'\nimported: 2\nplaced: 1\nunplaced: 1\n---\n\n# Saved places, Want to go\n");
  // The picker closed: nothing imported, nothing changed.
  line({{"file_choice", nullptr}});
  EXPECT_EQ(command("trips_import_saved_places", import_args()), Json::parse(R"({"ok":null})"));

  // A line the member added below the header stays through the next save.
  std::ofstream(itinerary, std::ios::app) << "Ask about the tram pass.\n";
  // One stop replaces the earlier two, so the header really is rewritten while the text under it
  // has to survive.
  ASSERT_TRUE(command("trips_write_itinerary",
                      {{"scopeId", "ws-a"}, {"input", trip("lisbon", {leg("Lisbon", "2026-10-01", "2026-10-10")})}})
                  .contains("ok"));
  EXPECT_TRUE(file_text(itinerary).ends_with("---\n\n# Trip lisbon\nAsk about the tram pass.\n")) << file_text(itinerary);

  auto shelf = command("trips_read_all", {{"scopeId", "ws-a"}});
  ASSERT_TRUE(shelf.contains("ok")) << shelf;
  const auto& s = shelf["ok"];
  ASSERT_EQ(s["itineraries"].size(), 1u);
  // The stop saved last runs from the 1st to the 10th, the whole window, so no day is left open.
  EXPECT_EQ(s["itineraries"][0]["open_windows"], Json::array());
  ASSERT_EQ(s["itineraries"][0]["dossiers"].size(), 1u);
  // Tasca from the dossier command and Miradouro from the import share the eat shelf.
  EXPECT_EQ(s["itineraries"][0]["dossiers"][0]["shelves"][0]["entries"].size(), 2u);
  EXPECT_EQ(s["itineraries"][0]["saved_places"][0]["placed"], 1);
  EXPECT_EQ(s["scopes_scanned"], Json::array({"Alpha"}));
  EXPECT_EQ(s["sources_connected"], 1);
  EXPECT_EQ(s["unreadable"], Json::array());
}

// Runs a table of refused commands on one granted folder, then uses up the picker choices left
// over, and last checks that the folder was never written to.
TEST_F(TripsThroughDriver, RefusalsWriteNothing) {
  const auto root = grant("Vault");
  const auto missing = home_.path() / "missing.csv";
  const auto folder = home_.path() / "a folder.csv";
  fs::create_directories(folder);
  // A FIFO nobody writes to: opened without blocking and refused, never waited on.
  const auto fifo = home_.path() / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto latin = home_.path() / "latin.csv";
  // In UTF-8 the byte E9 opens a three-byte sequence, but a newline follows it, so the file is not
  // valid UTF-8. Binary mode writes the bytes as they stand.
  std::ofstream(latin, std::ios::binary) << "Title\nCaf\xE9\n";
  const auto shape = home_.path() / "one.json";
  // This is valid JSON, so it is the shape that gets refused and not the syntax.
  std::ofstream(shape) << R"({"type":"Feature","properties":{"name":"x"}})";
  Json legs = Json::array();
  // 129 is one more than the 128 stops a trip may hold; each leg is otherwise well formed.
  for (int i = 0; i < 129; ++i) legs.push_back(leg("A", "2026-10-01", "2026-10-01"));
  // Takes the arguments by value, so each case changes one key of its own copy.
  auto with = [](Json args, const char* key, Json value) {
    args[key] = std::move(value);
    return args;
  };

  // An empty file_choice queues nothing. Several rows sit just past a limit: a slug of 129
  // characters, a title of 4001 where the message names 4000, and 29 February in 2026, which is
  // not a leap year. MaStEr shows that the reserved name is matched whatever its case.
  struct Case {
    std::optional<fs::path> file_choice;  // queued before the command
    std::string command;
    Json args;
    std::string error;  // the whole error text, or its start when it ends in "…"
  } cases[] = {
      {{}, "trips_read_all", {{"scopeId", "ws-unknown"}}, "runtime error: document scope is not connected"},
      {{}, "trips_read_all", Json::object(), "invalid args `scopeId` for command `trips_read_all`…"},
      {{}, "trips_write_itinerary", {{"scopeId", "MaStEr"}, {"input", trip("x", Json::array())}},
       "runtime error: Master shows every brain at once, so it cannot hold a trip. Pick the brain to save it in."},
      {{}, "trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", trip("a/b", Json::array())}},
       "runtime error: A trip id must be one plain name, with no slashes or dots."},
      {{}, "trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", trip(std::string(129, 'a'), Json::array())}},
       "runtime error: A trip id must be one plain name, with no slashes or dots."},
      {{}, "trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", with(trip("x", Json::array()), "window_start", "2026-02-29")}},
       "runtime error: The start date has to be a real date, like 2026-10-08."},
      {{}, "trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", with(trip("x", Json::array()), "title", std::string(4001, 't'))}},
       "runtime error: The trip name is too long \u2014 keep it under 4000 characters."},
      {{}, "trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", trip("x", legs)}},
       "runtime error: A trip can hold up to 128 stops."},
      {{}, "trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", with(trip("x", Json::array()), "segments", "Lisbon")}},
       "invalid args `input` for command `trips_write_itinerary`…"},
      {{}, "trips_write_dossier_entry",
       {{"scopeId", "ws-a"}, {"trip", "lisbon"}, {"city", "Lisbon"},
        {"entry", {{"shelf", "eat"}, {"name", "a\u0085b"}, {"recorded_by", "wayfen"}}}},
       "runtime error: A name contains a character Wayfen cannot store."},
      {{}, "trips_write_dossier_entry",
       {{"scopeId", "ws-a"}, {"trip", "lisbon"}, {"city", "..."}, {"entry", {{"shelf", "eat"}, {"name", "n"}, {"recorded_by", "wayfen"}}}},
       "runtime error: That city name cannot be used as a file name."},
      {missing, "trips_import_saved_places", import_args(), "runtime error: the selected file is unavailable"},
      {folder, "trips_import_saved_places", import_args(), "runtime error: select a file, not a folder"},
      {fifo, "trips_import_saved_places", import_args(), "runtime error: select a file, not a folder"},
      {latin, "trips_import_saved_places", import_args(), "runtime error: that file is not text Wayfen can read."},
      {shape, "trips_import_saved_places", import_args(),
       "runtime error: Wayfen does not recognise the shape of that file, so it did not import anything. It reads a "
       "Takeout `Saved Places.json` or one of its per-list CSVs."},
      // Last: their choices stay queued, as no picker opens for arguments that do not check.
      {missing, "trips_import_saved_places", with(import_args(), "shelf", " "), "runtime error: The shelf cannot be empty."},
      {missing, "trips_import_saved_places", with(import_args(), "exportedAt", "2026-2-01"),
       "runtime error: The export date has to be a real date, like 2026-10-08."},
  };
  for (const auto& c : cases) {
    // The arguments are cut to 200 characters, since the case with 129 stops would otherwise flood
    // a failure message.
    SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 200));
    if (c.file_choice) line({{"file_choice", c.file_choice->string()}});
    auto reply = command(c.command, c.args);
    ASSERT_TRUE(reply.contains("err")) << reply;
    const auto got = reply["err"].get<std::string>();
    // The ellipsis takes three bytes in UTF-8, so its size is measured and not taken as one when
    // it is cut off below.
    const std::string_view ellipsis = "\u2026";
    if (c.error.ends_with(ellipsis))
      EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - ellipsis.size()))) << got;
    else
      EXPECT_EQ(got, c.error);
  }
  // The import's argument checks ran before the picker opened: their two choices are still queued
  // and go to the next two picks, which find no file.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(command("trips_import_saved_places", import_args()),
              Json({{"err", "runtime error: the selected file is unavailable"}}));
  // With both leftover choices used up, this closed picker is the next answer. Had another path
  // still been queued, the import would have answered with an error instead of null.
  line({{"file_choice", nullptr}});
  EXPECT_EQ(command("trips_import_saved_places", import_args()), Json({{"ok", nullptr}}));
  // grant created only the Vault folder itself, so even an empty travel folder left by a refused
  // command would fail this check.
  EXPECT_FALSE(fs::exists(root / kTravel)) << "no refusal writes anything";
}

}  // namespace
}  // namespace velmoria
