// The travel desk's four commands through the dispatcher of a whole back end: a signed-in member,
// folders granted through the chooser, files compared byte for byte, and the Master view over
// workspaces of which one belongs to another member and one has a policy that cannot be read.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/session.h"
#include "auth/tenants_index.h"
#include "core/text/base64.h"
#include "documents/policy.h"
#include "platform/dialogs.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/file_text.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

// Has to match the folder name the commands create byte for byte, since the answers are compared
// as whole paths.
const std::string kTravel = "\xF0\x9F\xA7\xB3 Travel";

// Answers the dialogs from two queues filled by the test, in the order of the pushes. A queued
// nullopt stands for a cancelled dialog, and an empty queue answers the same way, so an unexpected
// dialog ends as a cancel and does not hang. The mutex lets a push and a pick come from different
// threads.
class ScriptedPickers final : public Dialogs {
 public:
  // Reports the message as dismissed at once, so a caller that goes on only after the dismissal is
  // not left waiting.
  Expected<void, std::string> message(std::string, std::string, Level, std::function<void()> dismissed) override {
    if (dismissed) dismissed();
    return {};
  }
  // The callback runs before this returns, so the answer must be queued before the command is
  // called. next() has released the lock by then, so the callback may use the pickers again.
  void pick_folder(std::string, Chosen chosen) override { chosen(next(folders_)); }
  void save_file(std::string, std::string, Chosen chosen) override { chosen(std::nullopt); }
  // A cancelled pick gives false and no path, so both parts of the choice agree.
  void pick_file(FileChosen chosen) override {
    auto choice = next(files_);
    chosen(FileChoice{choice.has_value(), choice});
  }
  void folder(std::optional<fs::path> p) { push(folders_, std::move(p)); }
  void file(std::optional<fs::path> p) { push(files_, std::move(p)); }
  // Lets a test show that no file dialog was opened: the number of waiting answers has not gone
  // down.
  std::size_t files_waiting() {
    std::lock_guard lock(mutex_);
    return files_.size();
  }

 private:
  using Queue = std::deque<std::optional<fs::path>>;
  // Returns nullopt both for a queued cancel and for an empty queue; only the queued one is used
  // up.
  std::optional<fs::path> next(Queue& q) {
    std::lock_guard lock(mutex_);
    if (q.empty()) return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
  }
  void push(Queue& q, std::optional<fs::path> p) {
    std::lock_guard lock(mutex_);
    q.push_back(std::move(p));
  }
  std::mutex mutex_;
  Queue folders_, files_;
};

// Builds a token in the usual three-part shape with an unsigned header and a placeholder in the
// signature's place. The parts are base64url without padding, as the format demands, and exp is in
// seconds since 1970. The subject goes into the JSON unescaped, so it must not contain quotes or
// backslashes.
std::string jwt(std::string_view subject, std::uint64_t exp) {
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  return part(R"({"alg":"none"})") + "." + part(fmt::format(R"({{"sub":"{}","exp":{}}})", subject, exp)) + ".sig";
}

// Each test gets its own back end over a temporary home, with four workspaces signed in. Tests
// grant folders and queue files through the pickers, send commands through ok() or err(), and then
// look at both the JSON answer and the files on disk.
class TripsCommands : public ::testing::Test {
 protected:
  TripsCommands() {
    // One workspace's managed policy cannot be used; the others have none.
    env_->set(std::string(documents::kManagedPolicyVariable),
              R"({"version":1,"workspaces":{"ws-broken":{"mode":"approved_roots","approvedRoots":[]}}})");
    auto options = testing::test_backend_options();
    // The capture copies the shared pointer, so the app and the fixture use the same queues and an
    // answer pushed by a test is the one the command gets.
    options.register_window_plugins = [pickers = pickers_](AppHandle& app) { app.manage<Dialogs>(pickers); };
    backend_ = std::make_unique<Backend>(context_, events_, std::move(options));
    // Read from the fixture's own clock, which the back end also gets through the context, so the
    // expiry times fit its idea of now. It has to be set before the sign-ins below, which add an
    // hour to it.
    now_ = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count());
    // The order matters to the Master test, which expects the names in this sequence: Alpha and
    // Beta as scanned, Other and Broken as unavailable.
    sign_in("ws-a", "Alpha", "user_me");
    sign_in("ws-other", "Other", "user_else");
    sign_in("ws-b", "Beta", "user_me");
    sign_in("ws-broken", "Broken", "user_me");
  }
  // The back end goes first, while the folders and the clock it uses still exist. The log is then
  // installed anew with an empty environment, so it does not keep a context pointing at this
  // test's home, which is deleted right after.
  ~TripsCommands() override {
    backend_.reset();
    telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), clock_));
  }

  // A workspace needs both records: the token with its label, and the personal session. They name
  // the same user and expire together, an hour after now_.
  void sign_in(const std::string& scope, const std::string& label, const std::string& user) {
    EXPECT_TRUE(auth::store_token(auth::keyring(), *auth::tenants_index(), scope, auth::LabelUpdate::replace(label),
                                  jwt(user, now_ + 3600)));
    EXPECT_TRUE(auth::store_personal_session(scope, auth::PersonalSessionRecord{"a", "r", now_ + 3600, user, ""}));
  }

  // Grants a folder the way a member does. The folder must exist and be queued before the command
  // runs, because the picker answers during the call; with nothing queued the dialog counts as
  // cancelled and the check for an object fails. The path is returned in canonical form, since the
  // temporary directory may be reached through a link.
  fs::path grant(const std::string& scope, const std::string& name) {
    auto folder = home_.path() / name;
    fs::create_directories(folder);
    pickers_->folder(folder);
    auto grant = ok("documents_pick_folder", {{"scopeId", scope}});
    EXPECT_TRUE(grant.is_object()) << grant;
    return fs::canonical(folder);
  }

  Reply call(std::string name, const Json& args) { return testing::call_command(*backend_, std::move(name), args); }
  // Records a failure and returns null, so the test goes on and reports more. Null is also the
  // real answer to a cancelled import, and only the recorded failure tells the two apart.
  Json ok(std::string name, const Json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    return reply.ok ? Json::parse(reply.json) : Json();
  }
  // An error travels as a JSON string, so it is parsed to get the plain sentence without quotes
  // and escapes.
  std::string err(std::string name, const Json& args) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.ok) << name << ": " << reply.json;
    return reply.ok ? std::string() : Json::parse(reply.json).get<std::string>();
  }

  // The record's own keys use underscores, while the command arguments around it are written like
  // scopeId. The title is made from the slug, which is why the file's heading reads "# Trip
  // lisbon-2026".
  static Json trip(std::string slug, std::string start, std::string end, Json legs) {
    return {{"slug", slug}, {"title", "Trip " + slug}, {"window_start", start}, {"window_end", end}, {"segments", legs}};
  }
  // Leaves out companions, note and booking, so each use also shows that they may be missing.
  static Json leg(std::string city, std::string arrive, std::string depart) {
    return {{"city", city}, {"country", "Portugal"}, {"arrive", arrive}, {"depart", depart}, {"status", "locked"},
            {"scope", "personal"}};
  }

  // Declared first because the environment below is built from its path, and members are destroyed
  // in reverse, so the folder outlasts everything that points into it.
  testing::TempDir home_{"velmoria-trips-commands"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::system_clock::now());
  Context context_{env_, clock_};
  std::shared_ptr<ScriptedPickers> pickers_ = std::make_shared<ScriptedPickers>();
  std::shared_ptr<testing::RecordingEvents> events_ = std::make_shared<testing::RecordingEvents>();
  // A pointer, so that the back end can be built once the pickers and events exist and be
  // destroyed early in the destructor.
  std::unique_ptr<Backend> backend_;
  std::uint64_t now_ = 0;
};

// One trip is followed through all four commands, and the later checks depend on the files the
// earlier steps wrote, so the order cannot change.
TEST_F(TripsCommands, ATripItsEntryAndAnImportOnDisk) {
  // With no folder granted yet the workspace still counts as scanned, with zero sources, and the
  // answer is an empty shelf and not an error.
  auto empty = ok("trips_read_all", {{"scopeId", "ws-a"}});
  EXPECT_EQ(empty["sources_scanned"], 0);
  EXPECT_EQ(empty["scopes_scanned"], Json::array({"Alpha"}));
  EXPECT_EQ(empty["weather_cities_known"], 0);

  auto root = grant("ws-a", "Vault");
  auto written = ok("trips_write_itinerary",
                    {{"scopeId", "ws-a"},
                     {"input", trip("lisbon-2026", "2026-10-01", "2026-10-10",
                                    {leg("Lisbon", "2026-10-01", "2026-10-03"), leg("Porto", "2026-10-06", "2026-10-10")})}});
  EXPECT_EQ(written["folder"], "Vault");
  EXPECT_EQ(written["file"], kTravel + "/Itineraries/lisbon-2026.md");
  EXPECT_EQ(written["itinerary"]["scope_id"], "ws-a");
  EXPECT_EQ(written["itinerary"]["scope_name"], "Alpha");
  EXPECT_EQ(written["itinerary"]["open_windows"][0]["start"], "2026-10-04");
  const auto itinerary = root / written["file"].get<std::string>();

  // Several lenient forms at once: the name is padded, recorded_by is an object holding null, and
  // the latitude is a whole number. The file below shows them settled as 'Tasca', 'operator' and
  // '38'.
  auto entry = ok("trips_write_dossier_entry",
                  {{"scopeId", "ws-a"}, {"trip", "lisbon-2026"}, {"city", "Lisbon"},
                   {"entry", {{"shelf", "eat"}, {"name", " Tasca "}, {"recorded_by", {{"operator", nullptr}}},
                              {"coordinate", {{"lat", 38}, {"lon", -9.1}}}}}});
  EXPECT_EQ(entry["file"], kTravel + "/Dossiers/lisbon-2026/lisbon.md");
  EXPECT_EQ(file_text(root / entry["file"].get<std::string>()),
            "---\ntype: 'travel_city_dossier'\ntrip: 'lisbon-2026'\ncity: 'Lisbon'\nentries:\n"
            "- shelf: 'eat'\n  name: 'Tasca'\n  lat: '38'\n  lon: '-9.1'\n  recorded_by: 'operator'\n---\n\n# Lisbon\n");

  auto csv = home_.path() / "Want to go.csv";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the import reads it. The second row has a note but neither title nor URL.
  std::ofstream(csv) << "Title,Note,URL\nMiradouro,,http://m/1\n,orphan,\n";
  pickers_->file(csv);
  auto imported = ok("trips_import_saved_places", {{"scopeId", "ws-a"}, {"trip", "lisbon-2026"}, {"city", "Lisbon"},
                                                   {"shelf", "sunset"}, {"exportedAt", "2026-08-01"}});
  // The list name is the file name without its extension, and the receipt's name joins city and
  // list: lisbon-want-to-go. Both rows count as imported, split into one placed and one unplaced.
  EXPECT_EQ(imported, Json({{"folder", "Vault"},
                            {"dossier_file", kTravel + "/Dossiers/lisbon-2026/lisbon.md"},
                            {"receipt_file", kTravel + "/Saved Places/lisbon-2026/lisbon-want-to-go.md"},
                            {"list", "Want to go"}, {"imported", 2}, {"placed", 1}, {"unplaced", 1}}));

  // The member's own line below the header survives the next save.
  std::ofstream(itinerary, std::ios::app) << "Ask about the tram pass.\n";
  // The same slug writes to the same file, with a later end. The line appended above means the
  // body is no longer the writer's own, so it must be kept as it stands.
  ok("trips_write_itinerary", {{"scopeId", "ws-a"},
                               {"input", trip("lisbon-2026", "2026-10-01", "2026-10-12", {leg("Lisbon", "2026-10-01", "2026-10-03")})}});
  EXPECT_TRUE(file_text(itinerary).ends_with("---\n\n# Trip lisbon-2026\nAsk about the tram pass.\n")) << file_text(itinerary);

  auto shelf = ok("trips_read_all", {{"scopeId", "ws-a"}});
  ASSERT_EQ(shelf["itineraries"].size(), 1u);
  const auto& t = shelf["itineraries"][0];
  EXPECT_EQ(t["window_end"], "2026-10-12");
  ASSERT_EQ(t["dossiers"].size(), 1u);
  // The eat entry was written before the import added sunset, so the shelves come back in that
  // order.
  EXPECT_EQ(t["dossiers"][0]["shelves"][0]["key"], "eat");
  // The source is built from the list name. The writer tests use a source of this form as the key
  // that replaces rows of an earlier import.
  EXPECT_EQ(t["dossiers"][0]["shelves"][1]["entries"][0]["provenance"]["source"], "Google Takeout - Want to go");
  ASSERT_EQ(t["saved_places"].size(), 1u);
  EXPECT_EQ(t["saved_places"][0]["unplaced"], 1);
  EXPECT_EQ(shelf["sources_connected"], 1);
  EXPECT_EQ(shelf["unreadable"], Json::array());
}

TEST_F(TripsCommands, ArgumentsAndRefusals) {
  grant("ws-a", "Vault");
  // The array form of the input records reads like the object form.
  auto as_array = ok("trips_write_itinerary",
                     {{"scopeId", "ws-a"},
                      {"input", {"arr", "Arrays", nullptr, "2026-01-01", "2026-01-02",
                                 {{"Faro", "Portugal", "2026-01-01", "2026-01-01", "planned", "company", nullptr, nullptr,
                                   {"confirmed", "unknown", "not-booked"}}}}}});
  // In the array form values go by position and null fills an optional place, down to the nested
  // booking.
  EXPECT_EQ(as_array["itinerary"]["segments"][0]["booking"]["flights"], "confirmed");
  // A word of a closed list may also come as an object whose one key is the word, holding null.
  Json tagged = leg("Evora", "2026-01-02", "2026-01-02");
  tagged["status"] = {{"candidate", nullptr}};
  tagged["scope"] = {{"company", nullptr}};
  // Objects and a plain word are mixed in one record, so each value has to be read on its own.
  tagged["booking"] = {{"flights", {{"not-booked", nullptr}}}, {"accommodation", "confirmed"}, {"activities", {{"unknown", nullptr}}}};
  auto as_objects = ok("trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", trip("tagged", "2026-01-01", "2026-01-03", {tagged})}});
  const auto& read_back = as_objects["itinerary"]["segments"][0];
  EXPECT_EQ(read_back["status"], "candidate");
  EXPECT_EQ(read_back["scope"], "company");
  // The answer uses plain words whichever form came in.
  EXPECT_EQ(read_back["booking"], Json({{"flights", "not-booked"}, {"accommodation", "confirmed"}, {"activities", "unknown"}}));
  struct Case {
    std::string command;
    Json args;
    // Only the beginning is compared, so the cases do not depend on the details that follow, such
    // as the parser's own explanation after "invalid args".
    std::string prefix;
  } cases[] = {
      {"trips_write_itinerary", {{"scopeId", "MaStEr"}, {"input", trip("x", "2026-01-01", "2026-01-02", Json::array())}},
       "runtime error: Master shows every brain at once"},
      {"trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", trip("x.y", "2026-01-01", "2026-01-02", Json::array())}},
       "runtime error: A trip id can use letters, numbers, hyphens and underscores."},
      {"trips_write_itinerary", {{"scopeId", "ws-a"}, {"input", {{"slug", "x"}}}}, "invalid args `input` for command `trips_write_itinerary`"},
      {"trips_write_itinerary",
       {{"scopeId", "ws-a"}, {"input", trip("x", "2026-01-01", "2026-01-02", {{{"city", "A"}, {"country", "B"}, {"arrive", "2026-01-01"},
                                                                              {"depart", "2026-01-01"}, {"status", "Locked"}, {"scope", "personal"}}})}},
       "invalid args `input`"},
      {"trips_write_itinerary",
       {{"scopeId", "ws-a"}, {"input", trip("x", "2026-01-01", "2026-01-02", {{{"city", "A"}, {"country", "B"}, {"arrive", "2026-01-01"},
                                                                              {"depart", "2026-01-01"}, {"status", {{"locked", 1}}}, {"scope", "personal"}}})}},
       "invalid args `input`"},
      {"trips_write_dossier_entry",
       {{"scopeId", "ws-a"}, {"trip", "t"}, {"city", "Lisbon"}, {"entry", {{"shelf", "eat"}, {"name", "n"}}}},
       "invalid args `entry`"},
      {"trips_write_dossier_entry",
       {{"scopeId", "master"}, {"trip", "t"}, {"city", "Lisbon"},
        {"entry", {{"shelf", "eat"}, {"name", "n\nm"}, {"recorded_by", "wayfen"}}}},
       "runtime error: A name has to stay on one line."},
      {"trips_import_saved_places",
       {{"scopeId", "ws-a"}, {"trip", "t"}, {"city", "Lisbon"}, {"shelf", " "}, {"exportedAt", "2026-01-01"}},
       "runtime error: The shelf cannot be empty."},
      {"trips_import_saved_places",
       {{"scopeId", "ws-a"}, {"trip", "t"}, {"city", "Lisbon"}, {"shelf", "eat"}, {"exportedAt", "2026-13-01"}},
       "runtime error: The export date has to be a real date, like 2026-10-08."},
  };
  // This file is never created. It stays queued through the table as a marker, and the first valid
  // import afterwards uses it up.
  pickers_->file(home_.path() / "never-offered.csv");
  // Some rows fix finer points: "MaStEr" shows that case does not matter, "Locked" and {"locked":
  // 1} are not accepted as words of the list, and the dossier entry sent to master is refused for
  // its name, so the entry is checked before the workspace.
  for (const auto& c : cases) EXPECT_TRUE(err(c.command, c.args).starts_with(c.prefix)) << c.prefix;
  EXPECT_EQ(pickers_->files_waiting(), 1u) << "no picker opens for arguments that do not check";
  // These arguments are valid, so the refusals that follow come from the chosen file alone.
  const Json import = {{"scopeId", "ws-a"}, {"trip", "t"}, {"city", "Lisbon"}, {"shelf", "eat"}, {"exportedAt", "2026-01-01"}};
  EXPECT_EQ(err("trips_import_saved_places", import), "runtime error: the selected file is unavailable");
  // The name ends in .csv, so the refusal has to come from what is on disk and not from the
  // extension.
  fs::create_directories(home_.path() / "a folder.csv");
  pickers_->file(home_.path() / "a folder.csv");
  EXPECT_EQ(err("trips_import_saved_places", import), "runtime error: select a file, not a folder");
  // A cancelled dialog is a success with null, not an error the member would have to dismiss.
  pickers_->file(std::nullopt);
  EXPECT_EQ(ok("trips_import_saved_places",
               {{"scopeId", "ws-a"}, {"trip", "t"}, {"city", "Lisbon"}, {"shelf", "eat"}, {"exportedAt", "2026-01-01"}}),
            nullptr);
}

// Everything about this import is in order except the worker, so the expected error can only come
// from the dropped job. The point is that the call is still answered and does not wait for a
// result that cannot come.
TEST_F(TripsCommands, AnImportWhoseWorkerNeverRunsSaysSo) {
  grant("ws-a", "Vault");
  auto csv = home_.path() / "Want to go.csv";
  std::ofstream(csv) << "Title,Note,URL\nMiradouro,,http://m/1\n";
  pickers_->file(csv);
  backend_->pools().blocking.shutdown();  // the import's job is dropped unrun
  EXPECT_EQ(err("trips_import_saved_places",
                {{"scopeId", "ws-a"}, {"trip", "t"}, {"city", "Lisbon"}, {"shelf", "eat"}, {"exportedAt", "2026-01-01"}}),
            "runtime error: import worker failed: the worker was dropped");
}

// Covers which workspaces Master reads, how it orders their trips and how it reports the ones it
// could not read.
TEST_F(TripsCommands, MasterReadsEveryWorkspaceOfThisMember) {
  auto alpha = grant("ws-a", "Alpha vault");
  auto beta = grant("ws-b", "Beta vault");
  auto beta_other = grant("ws-b", "Beta empty");
  // Both trips have the slug "same", so two results show that trips are not merged across
  // workspaces. Beta starts in March and Alpha in May, so Beta comes first, although the scanned
  // names keep the sign-in order.
  for (auto [scope, start] : {std::pair{"ws-a", "2026-05-01"}, std::pair{"ws-b", "2026-03-01"}})
    ok("trips_write_itinerary", {{"scopeId", scope}, {"input", trip("same", start, "2026-06-01", Json::array())}});
  for (const char* id : {"master", "Master", "MASTER"}) {
    auto shelf = ok("trips_read_all", {{"scopeId", id}});
    ASSERT_EQ(shelf["itineraries"].size(), 2u) << id;
    EXPECT_EQ(shelf["itineraries"][0]["scope_name"], "Beta");
    EXPECT_EQ(shelf["itineraries"][1]["scope_name"], "Alpha");
    EXPECT_EQ(shelf["scopes_scanned"], Json::array({"Alpha", "Beta"}));
    // Workspaces that cannot be read are listed by name, so the member can see that the view is
    // incomplete; one of them failing does not fail the command.
    EXPECT_EQ(shelf["scopes_unavailable"], Json::array({"Other", "Broken"}));
    // Three folders were granted, one for Alpha and two for Beta, but a trip was written into only
    // two of them, which gives 3 scanned and 2 connected.
    EXPECT_EQ(shelf["sources_scanned"], 3);
    EXPECT_EQ(shelf["sources_connected"], 2);
  }
  // A workspace with two folders writes into one of them; which one is the grant store's order.
  EXPECT_TRUE(fs::exists(alpha / kTravel));
  // The two must differ, so exactly one of the Beta folders received the trip, whichever it is.
  EXPECT_NE(fs::exists(beta / kTravel), fs::exists(beta_other / kTravel));
}

}  // namespace
}  // namespace velmoria
