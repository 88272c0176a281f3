// The nine personal brain commands through the whole back end's dispatcher, as the interface sends
// them: argument keys and kinds (a record type as {"fact": null}, a null content, an absent
// priority, an answer with another key), and each command reaching its store or the stand-in.
#include <gtest/gtest.h>

#include "auth/personal_plane.h"
#include "auth/personal_scope_bridge.h"
#include "support/backend_world.h"
#include "tenants/scope_world.h"

namespace velmoria {
namespace {

class PersonalBrainDispatch : public testing::BackendWorld {
 protected:
  std::string scope;
  PersonalBrainDispatch() {
    auto identity = testing::identity_token(standin_->seed().user_id, "", testing::unix_now() + 3600);
    auto answer = auth::personal_scope_bridge::fetch_personal_sign_in(standin_->base_url(), identity, "credential-1",
                                                                     std::nullopt);
    // A constructor cannot use the ASSERT macros, which return a value-less result, so the failure
    // is recorded by hand. The scope then stays empty.
    if (!answer) {
      ADD_FAILURE() << answer.error().display();
      return;
    }
    scope = answer->tenant_id;
    EXPECT_TRUE(auth::keyring_token_store()->store(scope, answer->token).has_value());
    EXPECT_TRUE(auth::store_personal_credential(scope, "credential-1"));
  }
  std::string args(const Json& extra) const {
    Json out{{"scopeId", scope}};
    // The extra keys are copied after scopeId, so a test could override the scope by naming it.
    for (const auto& [key, value] : extra.items()) out[key] = value;
    return out.dump();
  }
};

TEST_F(PersonalBrainDispatch, TheMemoryCommandsTakeTheInterfacesArguments) {
  auto written = ok("personal_memory_write", args({{"recordType", {{"fact", nullptr}}},
                                                   {"idempotencyKey", " close-out "},
                                                   {"content", nullptr},
                                                   {"body", "b"}}));
  EXPECT_EQ(written["created"], true);
  // The first key was sent with surrounding spaces and this one without, yet both name the same
  // memory. Record type, content and body differ too, so the key alone decides that this is a
  // replay: created is false and the first id comes back.
  auto replay = ok("personal_memory_write",
                   args({{"recordType", "outcome"}, {"idempotencyKey", "close-out"}, {"content", {1, 2}}, {"body", "c"}}));
  EXPECT_EQ(replay["created"], false);
  EXPECT_EQ(replay["id"], written["id"]);
  (void)err("personal_memory_write",
            args({{"recordType", "note"}, {"idempotencyKey", "k"}, {"content", nullptr}, {"body", "b"}}));
  (void)err("personal_memory_write", args({{"recordType", "fact"}, {"idempotencyKey", "k"}, {"body", "b"}}));

  // Before any write the snapshot reads as null, not as an empty array.
  EXPECT_EQ(ok("personal_thread_snapshot_read", args({}))["threads_json"], Json(nullptr));
  EXPECT_EQ(ok("personal_thread_snapshot_write", args({{"threadsJson", Json::array({Json{{"id", "t1"}}})}})),
            (Json{{"ok", true}}));
  // The threads come back as a JSON array, just as they were sent, not as a string of JSON.
  EXPECT_EQ(ok("personal_thread_snapshot_read", args({}))["threads_json"], Json::array({Json{{"id", "t1"}}}));
}

TEST_F(PersonalBrainDispatch, TheRuntimeCallsTakeTheInterfacesArguments) {
  auto added = ok("personal_todo_add", args({{"text", "  water plants "}}));
  EXPECT_EQ(added["ok"], true);
  // What reaches the runtime is the trimmed text and an explicit null for the priority that was
  // left out.
  EXPECT_EQ(parse_json(standin_->requests_to("/personal/todos").at(0).body).value(),
            (Json{{"text", "water plants"}, {"priority", nullptr}}));
  (void)ok("personal_todo_add", args({{"text", "later"}, {"priority", nullptr}}));
  (void)err("personal_todo_add", args({{"text", "x"}, {"priority", "high"}}));
  auto list = ok("personal_todos_fetch", args({}));
  // Two and not three, because the add with a text priority was refused.
  ASSERT_EQ(list["todos"].size(), 2u);
  // The first item added is at index 1, so the list runs from newest to oldest.
  EXPECT_EQ(list["todos"][1]["text"], "water plants");
  // Clearing uses the id that the add returned and answers null; the next fetch confirms that one
  // item is left.
  EXPECT_EQ(ok("personal_todo_clear", args({{"todoId", added["id"]}})), Json(nullptr));
  EXPECT_EQ(ok("personal_todos_fetch", args({}))["todos"].size(), 1u);

  // The answer's text must come back word for word as the memory's verbatim field. The same answer
  // with an extra key is refused below.
  auto seeded = ok("interview_seed", args({{"answers", Json::array({Json{{"kind", "people"}, {"text", "Ada"}}})}}));
  EXPECT_EQ(seeded["memories"][0]["verbatim"], "Ada");
  (void)err("interview_seed", args({{"answers", Json::array({Json{{"kind", "people"}, {"text", "Ada"}, {"x", 1}}})}}));

  auto profile = ok("personal_floor_profile_fetch", args({}));
  // With no readings the fetch still succeeds, giving a zero total and a reason instead of an
  // error.
  EXPECT_EQ(profile["total_readings"], 0);
  EXPECT_EQ(profile["reason"], "no_readings");

  // 30 February has the shape of a date but does not exist. The command accepts it and treats the
  // window as a first run.
  auto preroll = ok("personal_context_preroll", args({{"lastEntryDate", "2025-02-30"}, {"repoRoots", Json::array()}}));
  EXPECT_EQ(preroll["window"]["is_first_run"], true);
  ASSERT_EQ(preroll["blocks"].size(), 5u);
  EXPECT_EQ(preroll["blocks"][0]["status"], "empty");
  // No repository roots were sent, so this block reports an empty window.
  EXPECT_EQ(preroll["blocks"][1]["headline"], "Nothing committed in this window.");
}

}  // namespace
}  // namespace velmoria
