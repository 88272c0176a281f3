// The strict readers of the key service's and the presets' replies, one table of bodies: missing,
// repeated and mistyped members fail the whole reply with the reader's own words; widths are
// checked; unknown members are dropped from what is passed on.
#include <gtest/gtest.h>

#include <functional>

#include "router_config/key_accounts.h"
#include "router_config/model_presets.h"

namespace velmoria::router_config {
namespace {

using Reader = std::function<Expected<Json, std::string>(std::string_view)>;

// Wraps a typed reader so that readers of different records fit one table: the error text passes
// through unchanged, and a record that was read is written back to JSON, so a case can check both
// what was accepted and what is passed on.
template <class T, class F>
Reader as_json(F read) {
  return [read](std::string_view body) -> Expected<Json, std::string> {
    auto value = read(body);
    if (!value) return std::unexpected(value.error());
    return write_json(*value);
  };
}

// Leaves out key_masked and last_used_at, which the status reader fills in as null.
const std::string kAccount = R"({"id":"a1","label":"Main","is_default":true,"created_at":"t0"})";
// Leaves out last_used_at, which the member list case expects back as null.
const std::string kPrincipal =
    R"({"id":"m1","provider":"openai","label":"Mine","key_masked":"sk-...abcd","created_at":"t0",)"
    R"("granted_workspaces":["w1"],"grant_schema_version":1,"grant_revision":7,"origin_workspace_id":"w1"})";
// Builds a preset without model_params and version, which the caller has to supply for a body that
// reads. The extra text goes in just before the closing brace, so it must start with a comma.
std::string preset_with(std::string_view extra) {
  return std::string(R"({"id":"p","title":"T","system_prompt":"S","bound_tool_ids":[],"knowledge_source_ids":["k"],)"
                     R"("model_id":"m","is_builtin":false,"created_at":"c","updated_at":"u")") +
         std::string(extra) + "}";
}
// The same pattern for a resolved preset: version and model_params are left to the caller.
std::string resolved_with(std::string_view extra) {
  return std::string(R"({"preset_id":"p","system_prompt_rendered":"R","bound_tool_ids":["t"],"knowledge_source_ids":[],)"
                     R"("model_id":"m","resolved_at":"r")") +
         std::string(extra) + "}";
}

// A row expects either a failure or a success: error is looked for as a part of the reader's
// message, and answer counts only when error is empty.
struct Case {
  std::string name;
  Reader reader;
  std::string body;
  std::string error;   // empty: the read succeeds
  std::string answer;  // when it succeeds and this is set: the record as passed on
};

TEST(KeyAndPresetReaders, EachBodyIsReadWhollyOrRefused) {
  const Reader status = as_json<StatusResponse>(read_status_response);
  const Reader add = as_json<AddAccountResponse>(read_add_account_response);
  // This reader's answer is the bare array of accounts, without the accounts wrapper the body has
  // around it.
  const Reader principals = [](std::string_view b) -> Expected<Json, std::string> {
    auto v = read_principal_accounts(b);
    if (!v) return std::unexpected(v.error());
    return write_json(*v);
  };
  const Reader principal = as_json<PrincipalAccountSummary>(read_principal_account);
  const Reader preset = as_json<ModelPreset>(read_model_preset);
  const Reader presets = as_json<PresetList>(read_preset_list);
  const Reader resolved = as_json<ResolvedPreset>(read_resolved_preset);

  // Record members and map keys follow different rules: providers given twice fails, while gemini
  // given twice inside the map keeps the later entry. Likewise an absent mask in a status account
  // reads as null, but a null mask in an add answer is refused. The width rows sit on the edges:
  // 4294967295 is the largest u32 and reads, 4294967296 fails, and 18446744073709551615 is the
  // largest u64 and reads as a revision. A preset's model_params may be null but must be present,
  // so leaving it out is a missing field.
  const std::vector<Case> cases{
      {"empty listing", status, R"({"providers":{}})", "", R"({"providers":{}})"},
      {"no providers", status, R"({"other":1})", "missing field `providers`", ""},
      {"absent masks and use read as null, extras dropped", status,
       R"({"providers":{"openai":{"accounts":[)" + kAccount.substr(0, kAccount.size() - 1) + R"(,"secret":"x"}],"z":1}},"y":2})",
       "",
       R"({"providers":{"openai":{"accounts":[{"id":"a1","label":"Main","key_masked":null,"is_default":true,"created_at":"t0","last_used_at":null}],"default_account_id":null}}})"},
      {"account without is_default", status, R"({"providers":{"openai":{"accounts":[{"id":"a","label":"l","created_at":"t"}]}}})",
       "missing field `is_default`", ""},
      {"repeated providers member", status, R"({"providers":{},"providers":{}})", "duplicate field `providers`", ""},
      {"null where a boolean is due", status,
       R"({"providers":{"openai":{"accounts":[{"id":"a","label":"l","is_default":null,"created_at":"t"}]}}})",
       "field `is_default`", ""},
      {"a provider named twice keeps the later entry", status,
       R"({"providers":{"gemini":{"accounts":[]},"gemini":{"accounts":[],"default_account_id":"d"}}})", "",
       R"({"providers":{"gemini":{"accounts":[],"default_account_id":"d"}}})"},
      {"not JSON", status, "<html>", "could not be read", ""},
      {"add answer in full", add, R"({"account_id":"a","label":"l","key_masked":"m","is_default":false,"api_key":"k"})", "",
       R"({"account_id":"a","label":"l","key_masked":"m","is_default":false})"},
      {"add answer with a null mask", add, R"({"account_id":"a","label":"l","key_masked":null,"is_default":false})",
       "field `key_masked`", ""},
      {"empty add answer", add, "", "could not be read", ""},
      {"member list", principals, R"({"accounts":[)" + kPrincipal + "]}", "",
       R"([{"id":"m1","provider":"openai","label":"Mine","key_masked":"sk-...abcd","created_at":"t0","last_used_at":null,"granted_workspaces":["w1"],"grant_schema_version":1,"grant_revision":7,"origin_workspace_id":"w1"}])"},
      {"revision as a string", principal,
       R"({"id":"m","provider":"p","label":"l","key_masked":"k","created_at":"c","granted_workspaces":[],"grant_schema_version":1,"grant_revision":"7","origin_workspace_id":"w"})",
       "field `grant_revision`", ""},
      {"revision at the top of 64 bits", principal,
       R"({"id":"m","provider":"p","label":"l","key_masked":"k","created_at":"c","granted_workspaces":[],"grant_schema_version":4294967295,"grant_revision":18446744073709551615,"origin_workspace_id":"w"})",
       "", ""},
      {"schema version beyond 32 bits", principal,
       R"({"id":"m","provider":"p","label":"l","key_masked":"k","created_at":"c","granted_workspaces":[],"grant_schema_version":4294967296,"grant_revision":1,"origin_workspace_id":"w"})",
       "expected u32", ""},
      {"negative revision", principal,
       R"({"id":"m","provider":"p","label":"l","key_masked":"k","created_at":"c","granted_workspaces":[],"grant_schema_version":1,"grant_revision":-1,"origin_workspace_id":"w"})",
       "expected u64", ""},
      {"fractional revision", principal,
       R"({"id":"m","provider":"p","label":"l","key_masked":"k","created_at":"c","granted_workspaces":[],"grant_schema_version":1,"grant_revision":1.5,"origin_workspace_id":"w"})",
       "expected u64", ""},
      {"member account without origin", principals, R"({"accounts":[{"id":"m","provider":"p","label":"l","key_masked":"k","created_at":"c","granted_workspaces":[],"grant_schema_version":1,"grant_revision":1}]})",
       "missing field `origin_workspace_id`", ""},
      {"preset with null parameters", preset, preset_with(R"(,"model_params":null,"version":2,"extra":true)"), "",
       R"({"id":"p","title":"T","system_prompt":"S","bound_tool_ids":[],"knowledge_source_ids":["k"],"model_id":"m","model_params":null,"version":2,"is_builtin":false,"created_at":"c","updated_at":"u"})"},
      {"preset without parameters", preset, preset_with(R"(,"version":2)"), "missing field `model_params`", ""},
      {"preset version beyond 32 bits", preset, preset_with(R"(,"model_params":{},"version":4294967296)"), "expected u32", ""},
      {"a list entry that breaks the rules", presets, R"({"presets":[)" + preset_with(R"(,"model_params":1)") + "]}",
       "missing field `version`", ""},
      {"empty list", presets, R"({"presets":[]})", "", R"({"presets":[]})"},
      {"resolved with nested parameters kept", resolved, resolved_with(R"(,"version":3,"model_params":{"t":[1,{"a":null}]})"), "",
       R"({"preset_id":"p","version":3,"system_prompt_rendered":"R","bound_tool_ids":["t"],"knowledge_source_ids":[],"model_id":"m","model_params":{"t":[1,{"a":null}]},"resolved_at":"r"})"},
      {"resolved with a null model", resolved,
       R"({"preset_id":"p","version":1,"system_prompt_rendered":"R","bound_tool_ids":[],"knowledge_source_ids":[],"model_id":null,"model_params":null,"resolved_at":"r"})",
       "field `model_id`", ""},
      {"resolved with a negative version", resolved, resolved_with(R"(,"version":-1,"model_params":null)"), "expected u32", ""},
      {"resolved with the version twice", resolved, resolved_with(R"(,"version":1,"version":2,"model_params":null)"),
       "duplicate field `version`", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = c.reader(c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // A row with neither error nor answer, such as the revision at the top of 64 bits, asks just
      // that the body is accepted.
      if (!c.answer.empty()) {
        // The expected text is parsed and dumped again so that spacing in the table does not
        // matter, while member order and explicit nulls still do.
        EXPECT_EQ(read->dump(), Json::parse(c.answer).dump());
      }
    } else {
      // The dump after << is evaluated just when the assertion fails, which is when read holds a
      // value to dump.
      ASSERT_FALSE(read.has_value()) << read->dump();
      EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
  }
}

TEST(KeyAndPresetReaders, RequestBodiesCarryOnlyWhatWasGiven) {
  // Three kinds of nothing meet here: the empty tool list is given and is written as [], the
  // source list is not given and is left out, and null parameters are left out as though not
  // given.
  ModelPresetCreateInput create{.id = "p", .title = "T", .system_prompt = "S", .bound_tool_ids = std::vector<std::string>{},
                                .knowledge_source_ids = std::nullopt, .model_id = "m", .model_params = Json(nullptr)};
  EXPECT_EQ(create_body(create).dump(), R"({"id":"p","title":"T","system_prompt":"S","bound_tool_ids":[],"model_id":"m"})");
  EXPECT_EQ(update_body(ModelPresetUpdateInput{}).dump(), "{}");
  ModelPresetUpdateInput update;
  update.model_params = Json(nullptr);
  // An empty title is a given value and must reach the body; testing for emptiness instead of
  // presence would lose it.
  update.title = "";
  EXPECT_EQ(update_body(update).dump(), R"({"title":""})");
  // An empty extra_variables map is left out, unlike the empty user_groups list given below, which
  // is written as [].
  EXPECT_EQ(resolve_body(ResolveContext{}).dump(), "{}");
  ResolveContext context{.user_name = "", .user_groups = std::vector<std::string>{}, .extra_variables = {{"team", "Core"}}};
  EXPECT_EQ(resolve_body(context).dump(), R"({"user_name":"","user_groups":[],"extra_variables":{"team":"Core"}})");
}

TEST(KeyAndPresetReaders, TheResolveContextArgumentReadsAnAbsentMapAsEmptyAndRefusesANullOne) {
  // Null and absent differ by member: user_name takes null as not given, while extra_variables may
  // be absent but not null.
  auto absent = read_json<ResolveContext>(Json::parse(R"({"user_name":null})"));
  ASSERT_TRUE(absent.has_value());
  EXPECT_TRUE(absent->extra_variables.empty());
  EXPECT_FALSE(absent->user_name.has_value());
  EXPECT_FALSE(read_json<ResolveContext>(Json::parse(R"({"extra_variables":null})")).has_value());
  // Values of the map and entries of user_groups have to be strings; a number is refused, not
  // turned into text.
  EXPECT_FALSE(read_json<ResolveContext>(Json::parse(R"({"extra_variables":{"a":1}})")).has_value());
  EXPECT_FALSE(read_json<ResolveContext>(Json::parse(R"({"user_groups":[1]})")).has_value());
}

TEST(KeyAndPresetReaders, TheAddInputNeverShowsItsKey) {
  // The quotes inside the label check that the text is escaped, and the key is replaced whole,
  // with no prefix or length left to see.
  AddAccountInput input{.provider = "openai", .label = "Main \"1\"", .api_key = "sk-secret-000111"};
  EXPECT_EQ(input.diagnostic(), R"(AddAccountInput { provider: "openai", label: "Main \"1\"", api_key: "<redacted>" })");
}

TEST(KeyAndPresetReaders, PathSegmentsAreCheckedProviderFirst) {
  // Dot, colon, underscore and hyphen are allowed inside an account id, so a.b:c_d-e goes into the
  // path unchanged.
  EXPECT_EQ(byok_account_url("http://h", "openai", "a.b:c_d-e").value(), "http://h/byok/openai/accounts/a.b:c_d-e");
  // Both segments are bad here, and the error names the key service, which fixes the order of the
  // checks.
  EXPECT_EQ(byok_account_url("http://h", "a/b", "..").error().display(), "runtime error: invalid key service");
  // Dots are allowed characters, so .. needs a refusal of its own: as a path segment it means the
  // parent folder and would change which route the URL names.
  EXPECT_EQ(byok_account_url("http://h", "openai", "..").error().display(), "runtime error: invalid key account id");
  EXPECT_EQ(byok_account_url("http://h", "openai", "").error().display(), "runtime error: invalid key account id");
  // The longest id is 256 characters: 257 is refused and 256 passes below.
  EXPECT_EQ(byok_account_url("http://h", "openai", std::string(257, 'a')).error().display(),
            "runtime error: invalid key account id");
  EXPECT_TRUE(byok_account_url("http://h", "openai", std::string(256, 'a')).has_value());
  EXPECT_EQ(preset_url("http://h", "p 1").error().display(), "runtime error: invalid preset id");
  // These two bytes are one accented letter in UTF-8, so a letter outside ASCII is refused just as
  // the space is.
  EXPECT_EQ(preset_url("http://h", "\xc3\xa9").error().display(), "runtime error: invalid preset id");
}

}  // namespace
}  // namespace velmoria::router_config
