// A documents environment on a temporary home: a signed-in member of a connected scope (bearer and
// personal session agreeing), a recording auditor, a backup probe with a chosen answer and an empty
// mount table.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/text/base64.h"
#include "documents/catalog.h"
#include "support/temp_dir.h"

namespace velmoria::documents::testing_world {

// Builds a token of three dot-separated parts whose last part is the literal "sig", so it suits
// readers that decode claims without verifying them. The subject goes into the JSON unescaped and
// must not contain quotes or backslashes.
inline std::string token_for(std::string_view subject, std::uint64_t exp) {
  auto header = text::base64url_encode(R"({"alg":"none"})", text::Base64Padding::without);
  auto payload = text::base64url_encode(fmt::format(R"({{"sub":"{}","exp":{}}})", subject, exp), text::Base64Padding::without);
  return header + "." + payload + ".sig";
}

// Gives the same answer on every call and counts the calls, so a test can tell whether the probe
// was consulted.
class FixedBackup final : public BackupProbe {
 public:
  explicit FixedBackup(BackupAnswer answer) : answer_(answer) {}
  BackupAnswer has_destination() override {
    ++calls;
    return answer_;
  }
  int calls = 0;

 private:
  BackupAnswer answer_;
};

struct AuditRow {
  std::string operation;
  std::string grant_id;
  bool confirmed;
};

// Holds the state that the callbacks from env() read through a captured this pointer, so a World
// must outlive each DocumentsEnv it makes and stay at the same address. Field order matters too:
// home and app_data are built from dir, and context from vars and clock.
struct World {
  velmoria::testing::TempDir dir{"velmoria-documents"};
  std::filesystem::path home = dir / "home";
  std::filesystem::path app_data = dir / "data";
  std::shared_ptr<MapEnvironment> vars = std::make_shared<MapEnvironment>();
  // The start time matches the number used for the bearer's expiry in env(), which puts that
  // expiry at 1,700,003,600, one hour later.
  std::shared_ptr<FakeClock> clock =
      std::make_shared<FakeClock>(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  Context context{vars, clock};
  std::vector<std::string> scopes{"ws-a", "ws-b"};
  std::string subject = "user_1";
  std::optional<std::string> personal = "user_1";
  std::vector<AuditRow> audits;
  // When set, the audit callback returns an error before recording a row, so audits lists
  // successful calls alone.
  bool audit_fails = false;
  std::shared_ptr<FixedBackup> backup = std::make_shared<FixedBackup>(BackupAnswer::Unknown);
  std::string mounts;

  // Creates home but not app_data, so a test starts with no document store on disk.
  World() {
    std::filesystem::create_directories(home);
    vars->set("HOME", home.string());
  }

  // Scopes, subject, personal, mounts, the clock and audit_fails are read when a callback runs, so
  // a test may change them after this call. The app_data path and backup pointer are taken now,
  // and later reassignment does not reach an existing env.
  DocumentsEnv env() {
    DocumentsEnv env;
    env.context = &context;
    env.app_data = app_data;
    env.owner_sources.tenant_ids = [this]() -> Expected<std::vector<std::string>, OwnerSources::Unreadable> { return scopes; };
    env.owner_sources.bearer = [this](std::string_view) -> Expected<std::optional<std::string>, OwnerSources::Unreadable> {
      // The expiry is fixed, not relative to the clock; advancing the clock by more than 3600
      // seconds makes the bearer expired.
      return std::optional(token_for(subject, 1'700'000'000 + 3600));
    };
    env.owner_sources.personal_subject =
        [this](std::string_view) -> Expected<std::optional<std::string>, OwnerSources::Unreadable> { return personal; };
    // A successful answer with no user inside, which is different from the Unreadable error.
    env.owner_sources.organisation_user = []() -> Expected<std::optional<std::string>, OwnerSources::Unreadable> {
      return std::optional<std::string>();
    };
    env.owner_sources.now = [this] { return clock->now(); };
    env.audit = [this](std::string_view op, const StoredDocumentGrant& g, bool confirmed) -> Expected<void, IpcError> {
      if (audit_fails) return std::unexpected(IpcError::audit("document grant audit failed: disk full"));
      audits.push_back({std::string(op), g.id, confirmed});
      return {};
    };
    env.backup = backup;
    env.mounts = [this] { return mounts; };
    return env;
  }

  // The scope is part of the owner id, so the same member has to be asked for separately in each
  // scope.
  DocumentOwner owner(std::string scope = "ws-a") {
    std::string principal = "workos:" + subject;
    return {principal, owner_id_for(principal, scope)};
  }

  // A folder under home, created.
  std::filesystem::path folder(const std::string& relative) {
    // The folder is created first because canonical() fails on a missing path. Resolving links
    // here lets tests compare the result directly with resolved paths, even if the temporary
    // directory is reached through a link.
    auto path = home / relative;
    std::filesystem::create_directories(path);
    return std::filesystem::canonical(path);
  }

  // A grant of `folder` stored for the member in `scope`.
  StoredDocumentGrant grant_of(const std::filesystem::path& folder, std::string scope = "ws-a", bool paused = false) {
    // Builds the record without saving it; pass it to store(). The id is dereferenced unchecked,
    // so the folder must be one that grant_id_for accepts, and a trailing slash would leave the
    // name empty.
    auto o = owner(scope);
    auto id = grant_id_for(o.principal, scope, folder);
    return StoredDocumentGrant{*id, o.owner_id, scope, folder, folder.filename().string(), DocumentSourceKind::OnDevice,
                               paused, std::nullopt};
  }

  // Replaces the whole registry instead of adding to it. A failed save throws, so a broken setup
  // stops the test instead of showing up as a misleading assertion later.
  void store(std::vector<StoredDocumentGrant> grants) {
    DocumentGrantRegistry registry;
    registry.grants = std::move(grants);
    auto saved = save_document_grants(app_data, registry);
    if (!saved) throw std::runtime_error(saved.error().display());
  }
};

// Creates missing parent folders and truncates an existing file, so a second write replaces the
// content.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace velmoria::documents::testing_world
