// The tenants index file: its format, the row operations' read-modify-write rules, and that a file
// it cannot read is never replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "auth/tenants_index.h"
#include "core/atomic_file.h"
#include "support/temp_dir.h"

namespace velmoria::auth {
namespace {

using namespace std::chrono_literals;

class TenantsIndexTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(std::chrono::system_clock::time_point{} + 1'765'000'000s + 42ms);
  testing::TempDir dir{"tenants-index"};
  std::shared_ptr<TenantsIndex> index = TenantsIndex::in_folder(dir.path() / "app", clock);
  std::filesystem::path file = dir.path() / "app" / "tenants.json";

  void write(std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string contents() { return read_file(file).value_or("<missing>"); }
  IndexFile loaded() { return index->load().value(); }
};

TEST_F(TenantsIndexTest, MissingOrBlankFileReadsAsEmptyVersionZero) {
  EXPECT_TRUE(index->read().value().empty());
  EXPECT_EQ(loaded().version, 0u);
  write(" \n\t ");
  EXPECT_EQ(loaded(), IndexFile{});
  write("{}");
  EXPECT_EQ(loaded().version, 1u);  // a file naming no version is an old one
  EXPECT_TRUE(loaded().tenants.empty());
}

TEST_F(TenantsIndexTest, FirstUpsertCreatesFolderAndExactFile) {
  ASSERT_TRUE(index->upsert_inner("acme", LabelUpdate::keep_existing("Acme"), true));
  EXPECT_EQ(contents(),
            "{\n"
            "  \"version\": 0,\n"
            "  \"tenants\": [\n"
            "    {\n"
            "      \"tenant_id\": \"acme\",\n"
            "      \"label\": \"Acme\",\n"
            "      \"created_at\": \"2025-12-06T05:46:40.042Z\",\n"
            "      \"purpose\": null,\n"
            "      \"is_default_personal\": null,\n"
            "      \"requires_personal_credential\": null,\n"
            "      \"personal_access_mode\": null,\n"
            "      \"personal_account_email\": null,\n"
            "      \"runtime_status\": null,\n"
            "      \"bound_principal_user_id\": null,\n"
            "      \"parent_tenant_id\": null,\n"
            "      \"awaiting_first_credential\": false\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST_F(TenantsIndexTest, MalformedFilesFailEveryOperationAndStayByteForByte) {
  const std::string_view broken[] = {
      R"({"tenants": [{"tenant_id": "a", "label": "A", "created_at": "x"},]})",       // trailing comma
      R"({"tenants": [{"tenant_id": "a", "label": "A"}]})",                          // no created_at
      R"({"version": 1, "version": 2, "tenants": []})",                              // key twice
      R"({"tenants": [{"tenant_id": "a", "label": "A", "created_at": "x", "awaiting_first_credential": null}]})",
      R"({"tenants": [{"tenant_id": 7, "label": "A", "created_at": "x"}]})",
      R"({"version": -1})",
      R"([])",
  };
  for (auto text : broken) {
    write(text);
    std::vector<Expected<void, IndexError>> results{
        index->upsert_inner("a", LabelUpdate::replace("B"), true), index->set_active("a"), index->remove("a"),
        index->set_runtime_status("a", "active"), index->set_last_org("org")};
    for (const auto& r : results) {
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(r.error().display(), "malformed tenants index") << text;
    }
    EXPECT_EQ(index->read().error().kind(), IndexError::Kind::Malformed) << text;
    EXPECT_EQ(contents(), text);
  }
}

TEST_F(TenantsIndexTest, UnreadableFileIsAFilesystemErrorNotAnEmptyIndex) {
  write("\xff\xfe not utf-8");
  EXPECT_EQ(index->load().error().display(), "filesystem error");
  EXPECT_FALSE(index->upsert_inner("a", LabelUpdate::replace("A"), true));
  EXPECT_EQ(contents(), "\xff\xfe not utf-8");
}

TEST_F(TenantsIndexTest, UnknownKeysAreDroppedAndAliasesSurvive) {
  write(R"({"version": 3, "extra": 1, "tenants": [{"tenant_id": "a", "label": "A", "created_at": "t",
            "source_aliases": ["x", "y"], "future": true}], "active_tenant_id": "a", "last_workos_org_id": "org_1"})");
  ASSERT_TRUE(index->set_runtime_status("a", "active"));
  auto file = loaded();
  EXPECT_EQ(file.version, 3u);
  EXPECT_EQ(file.tenants.at(0).source_aliases, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(file.last_workos_org_id, "org_1");
  EXPECT_EQ(contents().find("extra"), std::string::npos);
  EXPECT_EQ(contents().find("future"), std::string::npos);
}

TEST_F(TenantsIndexTest, UpsertLabelAndCredentialRules) {
  ASSERT_TRUE(index->upsert_inner("brain", LabelUpdate::keep_existing("My Brain"), false));
  auto row = loaded().tenants.at(0);
  EXPECT_TRUE(row.awaiting_first_credential);
  EXPECT_EQ(row.is_default_personal, true);

  ASSERT_TRUE(index->upsert_inner("brain", LabelUpdate::keep_existing("Other"), false));
  row = loaded().tenants.at(0);
  EXPECT_EQ(row.label, "My Brain");
  EXPECT_TRUE(row.awaiting_first_credential);  // still no bearer

  ASSERT_TRUE(index->upsert_inner("brain", LabelUpdate::replace("Renamed"), true));
  row = loaded().tenants.at(0);
  EXPECT_EQ(row.label, "Renamed");
  EXPECT_FALSE(row.awaiting_first_credential);
  EXPECT_EQ(loaded().tenants.size(), 1u);

  ASSERT_TRUE(index->upsert_inner("co", LabelUpdate::replace("Co"), true));
  EXPECT_FALSE(loaded().tenants.at(1).awaiting_first_credential);
  EXPECT_EQ(loaded().tenants.at(1).is_default_personal, std::nullopt);
}

TEST_F(TenantsIndexTest, UnchangedValuesAreNotRewritten) {
  ASSERT_TRUE(index->upsert_inner("a", LabelUpdate::replace("A"), true));
  ASSERT_TRUE(index->set_runtime_status("a", "active"));
  // Replace the file with a marker copy of itself: a rewrite would restore the canonical text.
  std::string marker = contents() + "\n\n";
  write(marker);
  ASSERT_TRUE(index->set_runtime_status("a", "active"));
  ASSERT_TRUE(index->set_bound_principal_user_id("a", "user_1"));
  EXPECT_NE(contents(), marker);
  marker = contents() + "\n\n";
  write(marker);
  ASSERT_TRUE(index->set_bound_principal_user_id("a", "user_1"));
  ASSERT_TRUE(index->set_runtime_status("nobody", "x"));  // no such row: nothing written
  ASSERT_TRUE(index->set_last_org(std::nullopt));
  EXPECT_EQ(contents(), marker);
  ASSERT_TRUE(index->set_active("a"));  // always writes
  EXPECT_NE(contents(), marker);
}

TEST_F(TenantsIndexTest, PersonalAccessMetadataIsNormalised) {
  ASSERT_TRUE(index->upsert_inner("p", LabelUpdate::replace("P"), true));
  struct Case {
    std::optional<std::string> mode, email, want_mode, want_email;
  } cases[] = {
      {"Account", "a@b.c", std::nullopt, std::nullopt},
      {"credential", "a@b.c", "credential", std::nullopt},
      {"account", "", "account", std::nullopt},
      {"account", "a@b.c", "account", "a@b.c"},
      {std::nullopt, "a@b.c", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(index->set_personal_access_metadata("p", c.mode, c.email));
    auto row = loaded().tenants.at(0);
    EXPECT_EQ(row.personal_access_mode, c.want_mode) << c.mode.value_or("-");
    EXPECT_EQ(row.personal_account_email, c.want_email) << c.mode.value_or("-");
  }
}

TEST_F(TenantsIndexTest, BackfillsNeverOverwriteKnownValues) {
  write(R"({"tenants": [{"tenant_id": "t", "label": "T", "created_at": "x", "is_default_personal": true},
                        {"tenant_id": "u", "label": "U", "created_at": "x"}]})");
  ASSERT_TRUE(index->backfill_is_default_personal("t", false));
  ASSERT_TRUE(index->backfill_is_default_personal("u", false));
  ASSERT_TRUE(index->backfill_requires_personal_credential("u", std::nullopt));
  auto file = loaded();
  EXPECT_EQ(file.tenants[0].is_default_personal, true);
  EXPECT_EQ(file.tenants[1].is_default_personal, false);
  EXPECT_EQ(file.tenants[1].requires_personal_credential, std::nullopt);
  ASSERT_TRUE(index->set_is_default_personal("t", std::nullopt));  // the setter does overwrite
  EXPECT_EQ(loaded().tenants[0].is_default_personal, std::nullopt);
}

TEST_F(TenantsIndexTest, UnknownBackfillDoesNotEvenReadTheFile) {
  write("not json");
  EXPECT_TRUE(index->backfill_is_default_personal("t", std::nullopt));
  EXPECT_FALSE(index->backfill_is_default_personal("t", true));
}

TEST_F(TenantsIndexTest, RemoveTakesEveryRowAndTheActiveMark) {
  write(R"({"tenants": [{"tenant_id": "a", "label": "1", "created_at": "x"},
                        {"tenant_id": "b", "label": "2", "created_at": "x"},
                        {"tenant_id": "a", "label": "3", "created_at": "x"}],
            "active_tenant_id": "a", "last_workos_org_id": "org"})");
  ASSERT_TRUE(index->remove("a"));
  auto file = loaded();
  ASSERT_EQ(file.tenants.size(), 1u);
  EXPECT_EQ(file.tenants[0].tenant_id, "b");
  EXPECT_EQ(file.active_tenant_id, std::nullopt);
  EXPECT_EQ(file.last_workos_org_id, "org");
  ASSERT_TRUE(index->set_active("b"));
  ASSERT_TRUE(index->remove("zzz"));
  EXPECT_EQ(loaded().active_tenant_id, "b");
}

TEST_F(TenantsIndexTest, ReadSortsByBytesAndKeepsDuplicatesInStoredOrder) {
  write(R"({"tenants": [{"tenant_id": "b", "label": "1", "created_at": "x"},
                        {"tenant_id": "B", "label": "2", "created_at": "x"},
                        {"tenant_id": "a", "label": "3", "created_at": "x"},
                        {"tenant_id": "ab", "label": "4", "created_at": "x"},
                        {"tenant_id": "a", "label": "5", "created_at": "x"}]})");
  std::vector<std::string> labels;
  auto rows = index->read().value();
  for (const auto& row : rows) labels.push_back(row.tenant_id + row.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"B2", "a3", "a5", "ab4", "b1"}));
  EXPECT_EQ(loaded().tenants[0].tenant_id, "b");  // the file keeps its own order
}

TEST_F(TenantsIndexTest, RuntimeEligibility) {
  TenantRow row;
  EXPECT_TRUE(row.is_runtime_eligible());
  row.runtime_status = "active";
  EXPECT_TRUE(row.is_runtime_eligible());
  for (auto status : {"Active", "suspended", ""}) {
    row.runtime_status = status;
    EXPECT_FALSE(row.is_runtime_eligible()) << status;
  }
}

TEST_F(TenantsIndexTest, FolderThatCannotBeCreatedIsAFilesystemError) {
  std::ofstream(dir.path() / "app") << "a file where the folder should be";
  auto result = index->upsert_inner("b", LabelUpdate::replace("B"), true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "filesystem error");
  EXPECT_EQ(read_file(dir.path() / "app").value(), "a file where the folder should be");
}

TEST_F(TenantsIndexTest, UnresolvableFolderIsReported) {
  TenantsIndex lost([]() -> Expected<std::filesystem::path, IoError> { return std::unexpected(IoError{"no home", ENOENT}); },
                    clock);
  EXPECT_EQ(lost.read().error().display(), "could not resolve app data directory");
  EXPECT_EQ(lost.set_active("a").error().kind(), IndexError::Kind::NoAppDataDir);
}

TEST_F(TenantsIndexTest, ConcurrentUpsertsLoseNoRow) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(index->upsert_inner("t" + std::to_string(t) + "-" + std::to_string(i), LabelUpdate::replace("x"), true));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(loaded().tenants.size(), 80u);
}

TEST_F(TenantsIndexTest, ClockBeforeTheEpochStampsTheEpoch) {
  clock->set(std::chrono::system_clock::time_point{} - 5s);
  ASSERT_TRUE(index->upsert_inner("a", LabelUpdate::replace("A"), true));
  EXPECT_EQ(loaded().tenants.at(0).created_at, "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace velmoria::auth
