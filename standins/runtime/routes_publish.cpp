// The publish routes of the runtime stand-in: the queue with its revisions and review states, the
// review policy drawn from the workspace's memberships, media uploads served back from
// /public/media/{token}, the masked credentials, and publish_tick (POST /__standin/publish/tick),
// which publishes the approved rows, or fails those whose caption asks for it.
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/sha.h>

#include "core/text/hex.h"
#include "core/text/time_text.h"
#include "routes_publish.h"
#include "standin.h"

namespace velmoria::standin {
namespace {

// A post lives as JSON in `body`, with id, seq and tenant_id beside it for lookup and order.
// publish_media keeps the raw bytes for serving and the upload receipt as JSON for media_for.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS publish_rows (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, tenant_id TEXT NOT NULL, "
    "body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS publish_policy (tenant_id TEXT PRIMARY KEY, revision INTEGER NOT NULL, "
    "reviewers TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS publish_media (token TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, media_id TEXT NOT NULL, "
    "content_type TEXT NOT NULL, bytes BLOB NOT NULL, receipt TEXT NOT NULL)";

// Serialises changes to posts and policy. locked_write, change_row and publish_tick take it before
// entering with_db; new code must keep that order, since taking the two the other way round could
// deadlock.
std::mutex g_publish_mutex;

std::string now_text() { return text::rfc3339_utc(std::chrono::system_clock::now()); }

// Common entry of the bearer's routes: authenticates, then makes sure the tables exist. On none
// the handler returns without writing a reply of its own.
std::optional<Principal> caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto principal = authenticate(req, res, ctx.store);
  if (!principal) return std::nullopt;
  for (std::string_view statement : {std::string_view(kSchema)}) ctx.store.ensure_schema(std::string(statement));
  return principal;
}

// The defaults stand for a workspace that has no stored policy. The first policy_put must
// therefore expect revision 1, and it stores revision 2.
struct Policy {
  std::int64_t revision = 1;
  Json reviewers = Json::array();
};

Policy policy_of(SqliteDb& db, const std::string& tenant) {
  Policy p;
  auto q = db.prepare("SELECT revision, reviewers FROM publish_policy WHERE tenant_id = ?1");
  q.bind(1, tenant);
  if (q.step()) {
    p.revision = q.integer(0);
    // A reviewer list that doesn't parse is read as empty, which leaves nobody designated.
    p.reviewers = parse_json(q.text(1)).value_or(Json::array());
  }
  return p;
}

// An empty string means no role: no user on the principal, no membership, or one that isn't
// active. Callers compare with role names or test for empty, so the three cases act alike.
std::string role_of(SqliteDb& db, const std::string& tenant, const std::optional<std::string>& user) {
  if (!user) return {};
  auto q = db.prepare("SELECT role FROM memberships WHERE tenant_id = ?1 AND user_id = ?2 AND status = 'active'");
  q.bind(1, tenant).bind(2, *user);
  return q.step() ? q.text(0) : std::string();
}

// A principal without a user is never a reviewer, whatever the list holds.
bool listed(const Json& reviewers, const std::optional<std::string>& user) {
  if (!user) return false;
  for (const auto& r : reviewers)
    if (r == *user) return true;
  return false;
}

// Describes the policy from the caller's point of view. Being listed isn't enough to review: the
// user must still hold an active admin or member role, so a listed user whose membership ended
// gets can_review false.
Json policy_json(SqliteDb& db, const Principal& who) {
  const Policy p = policy_of(db, who.tenant_id);
  Json members = Json::array();
  auto q = db.prepare("SELECT user_id, role FROM memberships WHERE tenant_id = ?1 AND status = 'active' ORDER BY user_id");
  q.bind(1, who.tenant_id);
  while (q.step()) members.push_back(Json{{"user_id", q.text(0)}, {"role", q.text(1)}});
  const std::string role = role_of(db, who.tenant_id, who.user_id);
  return Json{{"revision", p.revision},
              {"mode", "any_one"},
              {"configured", !p.reviewers.empty()},
              {"reviewer_user_ids", p.reviewers},
              {"members", members},
              {"current_user", {{"user_id", who.user_id.value_or("")}, {"can_configure", role == "admin"},
                                {"can_review", (role == "admin" || role == "member") && listed(p.reviewers, who.user_id)}}},
              {"reason", p.reviewers.empty() ? Json("no reviewers are designated yet") : Json()}};
}

// A row as stored, with the member's capabilities as the runtime decides them.
Json with_capabilities(SqliteDb& db, Json row, const Principal& who) {
  // `row` is a copy, so the current_user member added below goes into the reply and not into the
  // stored post. Callers store first and decorate afterwards to keep it that way.
  const Policy p = policy_of(db, who.tenant_id);
  const std::string role = role_of(db, who.tenant_id, who.user_id);
  const bool reviewer = (role == "admin" || role == "member") && listed(p.reviewers, who.user_id);
  const bool held = row["status"] == "held";
  row["current_user"] = Json{{"can_approve", reviewer && held}, {"can_reject", reviewer && held},
                             {"can_edit", (role == "admin" || role == "member") && row["status"] != "published"},
                             {"reason", reviewer ? Json() : Json("only a designated reviewer may decide")}};
  return row;
}

// The tenant is part of the lookup, so another workspace's post looks the same as one that doesn't
// exist. A body that doesn't parse is treated as missing too.
std::optional<Json> load_row(SqliteDb& db, const std::string& tenant, const std::string& id) {
  auto q = db.prepare("SELECT body FROM publish_rows WHERE id = ?1 AND tenant_id = ?2");
  q.bind(1, id).bind(2, tenant);
  if (!q.step()) return std::nullopt;
  auto parsed = parse_json(q.text(0));
  return parsed ? std::optional<Json>(*parsed) : std::nullopt;
}

// A new post takes the current row count as its seq, so the first gets 0 and the next 1. On an
// existing id only the body changes, which keeps the post's place in the queue.
void store_row(SqliteDb& db, const std::string& tenant, const Json& row) {
  db.prepare("INSERT INTO publish_rows (id, seq, tenant_id, body) VALUES (?1, (SELECT COUNT(*) FROM publish_rows), ?2, ?3) "
             "ON CONFLICT (id) DO UPDATE SET body = excluded.body")
      .bind(1, row["id"].get<std::string>()).bind(2, tenant).bind(3, row.dump()).run();
}

std::optional<Json> object_body(const httplib::Request& req, httplib::Response& res) {
  return object_body_or_refuse(req, res, 422, "a JSON object is required");
}

// The media rows named by the ids, in order; none when an id is unknown.
std::optional<Json> media_for(SqliteDb& db, const std::string& tenant, const Json& ids) {
  // All or nothing: the first id that isn't a string or isn't found ends the search with none, so
  // a post can't end up with part of its media. An empty list gives an empty array, which is
  // valid.
  Json media = Json::array();
  for (const auto& id : ids) {
    if (!id.is_string()) return std::nullopt;
    auto q = db.prepare("SELECT receipt FROM publish_media WHERE tenant_id = ?1 AND media_id = ?2");
    q.bind(1, tenant).bind(2, id.get<std::string>());
    if (!q.step()) return std::nullopt;
    auto receipt = parse_json(q.text(0)).value_or(Json::object());
    // Copies five members of the upload receipt into the post, so the post carries its own
    // description of the media and needs no join when listed.
    media.push_back(Json{{"media_id", receipt["media_id"]}, {"kind", receipt["kind"]}, {"public_url", receipt["public_url"]},
                         {"sha256", receipt["sha256"]}, {"bytes", receipt["bytes"]}});
  }
  return media;
}

// Null unless the account id is a string, so null can be sent to clear an account. A platform
// other than "facebook" gets the instagram_login kind.
Json account_for(const std::string& tenant, const Json& platform, const Json& account_id) {
  if (account_id.is_string())
    return Json{{"account_id", account_id}, {"kind", platform == "facebook" ? "page_token" : "instagram_login"},
                {"username", tenant + "_brand"}};
  return nullptr;
}

void queue_list(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  // Only the exact value "1" includes deleted posts; a missing parameter reads as an empty string
  // and leaves them out.
  const bool deleted = req.get_param_value("include_deleted") == "1";
  reply_json(res, 200, ctx.store.with_db([&](SqliteDb& db) {
    Json rows = Json::array();
    std::uint32_t published = 0, failed = 0;
    auto q = db.prepare("SELECT body FROM publish_rows WHERE tenant_id = ?1 ORDER BY seq");
    q.bind(1, who->tenant_id);
    while (q.step()) {
      auto row = parse_json(q.text(0)).value_or(Json::object());
      // Counted before the deleted posts are skipped, from each post's present status. A published
      // post that was later deleted has status "deleted" and so is in neither count.
      if (row["status"] == "published") ++published;
      if (row["status"] == "failed") ++failed;
      if (row["status"] == "deleted" && !deleted) continue;
      // The capabilities are worked out for the caller at this moment and aren't read from the
      // stored post.
      rows.push_back(with_capabilities(db, row, *who));
    }
    return Json{{"rows", rows}, {"review_policy", policy_json(db, *who)}, {"published_count", published},
                {"failed_count", failed}, {"window_days", 30}};
  }));
}

// A write of the caller's workspace: its JSON body, under the publish lock, in one database turn.
template <class Write>
void locked_write(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, Write write) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  // The body is checked before the lock is taken, so a malformed request doesn't hold up other
  // writers.
  auto body = object_body(req, res);
  if (!body) return;
  std::lock_guard lock(g_publish_mutex);
  ctx.store.with_db([&](SqliteDb& db) {
    write(db, *who, *body);
  });
}

void queue_add(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  locked_write(req, res, ctx, [&](SqliteDb& db, const Principal& who, Json& body) {
    // A missing media_ids counts as an empty list, so a post without media is accepted.
    auto media = media_for(db, who.tenant_id, body.value("media_ids", Json::array()));
    if (!media) return refuse(res, 422, "a media id is not one of this workspace's uploads");
    const std::string now = now_text();
    // A post starts at revision 1, held and pending, so it can't be published before an approval.
    // The id is cut to 21 characters, "post-" and 16 more; publish_tick later takes characters
    // from behind that prefix.
    Json row{{"id", random_token("post-").substr(0, 21)}, {"revision", 1},
             {"account", account_for(who.tenant_id, body["platform"], body.value("account_id", Json()))},
             {"review_status", "pending"}, {"approval", nullptr}, {"rejection", nullptr}, {"status", "held"},
             {"platform", body["platform"]}, {"caption", body["caption"]}, {"media", *media},
             {"scheduled_at", body.value("scheduled_at", Json())}, {"created_at", now}, {"updated_at", now},
             {"published_at", nullptr}, {"platform_post_id", nullptr}, {"post_url", nullptr}, {"retries", 0},
             {"last_error", nullptr}, {"source", body.value("source", Json())}};
    store_row(db, who.tenant_id, row);
    // Sent after the store call, from a copy, so the creator's capabilities aren't saved with the
    // post.
    reply_json(res, 201, with_capabilities(db, row, who));
  });
}

// Takes the revision from the query, for the two routes that use no JSON body. Anything but
// digits, such as a sign or a blank, gives none, which change_row answers with 422.
std::optional<std::int64_t> revision_param(const httplib::Request& req) {
  const std::string text = req.get_param_value("expected_revision");
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(text);
}

// Accepts a non-negative integer only: 3 passes, while "3", -3 and 3.0 give none and so lead to
// the 422 in change_row.
std::optional<std::int64_t> body_revision(const Json& body) {
  const auto expected = body.value("expected_revision", Json());
  return expected.is_number_unsigned() ? std::optional(expected.get<std::int64_t>()) : std::nullopt;
}

// Loads the named row of the caller's workspace at the expected revision, or refuses.
template <class Change>
void change_row(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, std::optional<std::int64_t> expected,
                Change change) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  std::lock_guard lock(g_publish_mutex);
  ctx.store.with_db([&](SqliteDb& db) {
    // The checks run from general to specific: unknown post 404, no revision 422, stale revision
    // 409, then the refusal of `change` itself. A request with several problems reports the first
    // of these.
    auto row = load_row(db, who->tenant_id, ctx.params["row"]);
    if (!row) return refuse(res, 404, "no such post");
    if (!expected) return refuse(res, 422, "expected_revision is required");
    // Optimistic concurrency. If two clients both saw revision 3, the first change stores revision
    // 4 and the second, still expecting 3, gets 409 instead of overwriting it.
    if ((*row)["revision"] != *expected) return refuse(res, 409, fmt::format("the post is at revision {}", (*row)["revision"].dump()));
    // `change` edits the row in memory. On a refusal nothing is stored, so it may give up after
    // partial edits. The revision goes up afterwards, so `change` still sees the old number.
    if (auto refusal = change(db, *who, *row)) return refuse(res, refusal->first, refusal->second);
    (*row)["revision"] = row->value("revision", 0) + 1;
    (*row)["updated_at"] = now_text();
    store_row(db, who->tenant_id, *row);
    reply_json(res, 200, with_capabilities(db, *row, *who));
  });
}

using Refusal = std::optional<std::pair<int, std::string>>;

void queue_edit(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto body = object_body(req, res);
  if (!body) return;
  change_row(req, res, ctx, body_revision(*body),
             [&](SqliteDb& db, const Principal& who, Json& row) -> Refusal {
               if (row["status"] == "published" || row["status"] == "deleted") return std::pair(409, "this post can no longer change");
               // Present media_ids replace the whole list; an absent member leaves the media as it
               // is. An unknown id refuses the edit before the row is stored.
               if (body->contains("media_ids")) {
                 auto media = media_for(db, who.tenant_id, (*body)["media_ids"]);
                 if (!media) return std::pair(422, "a media id is not one of this workspace's uploads");
                 row["media"] = *media;
               }
               // Only members present in the body are copied, so null for scheduled_at clears the
               // date while leaving it out keeps it. Other members of the body, platform among
               // them, have no effect.
               for (const char* key : {"caption", "scheduled_at"})
                 if (body->contains(key)) row[key] = (*body)[key];
               if (body->contains("account_id")) row["account"] = account_for(who.tenant_id, row["platform"], (*body)["account_id"]);
               // An effective edit returns the post to held and invalidates its approval.
               row["status"] = "held";
               // Only an approval is invalidated; a pending or rejected review keeps its state.
               // Since status is held again, publish_tick skips the post until it is approved
               // anew.
               if (row["review_status"] == "approved") row["review_status"] = "invalidated";
               row["approval"] = nullptr;
               return std::nullopt;
             });
}

// Marks the post as deleted rather than removing the row, so queue_restore can bring it back and
// the row count behind seq doesn't shrink.
void queue_delete(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  change_row(req, res, ctx, revision_param(req), [](SqliteDb&, const Principal&, Json& row) -> Refusal {
    if (row["status"] == "deleted") return std::pair(409, "the post is already deleted");
    row["status"] = "deleted";
    return std::nullopt;
  });
}

void queue_restore(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // The status before deletion isn't remembered: a post that was queued also comes back as held
  // and pending, and needs a new approval.
  change_row(req, res, ctx, revision_param(req), [](SqliteDb&, const Principal&, Json& row) -> Refusal {
    if (row["status"] != "deleted") return std::pair(409, "only a deleted post can be restored");
    row["status"] = "held";
    row["review_status"] = "pending";
    row["approval"] = nullptr;
    return std::nullopt;
  });
}

// The reviewer check of a decision, against the policy revision the reviewer saw.
Refusal reviewer_refusal(SqliteDb& db, const Principal& who, const Json& body) {
  const Policy p = policy_of(db, who.tenant_id);
  // A body without the policy revision compares null with a number and so gets the same 409 as an
  // outdated one. It comes first, so a reviewer with an old view learns that the policy changed.
  if (body.value("expected_policy_revision", Json()) != p.revision) return std::pair(409, "the review policy changed");
  const std::string role = role_of(db, who.tenant_id, who.user_id);
  // The role is read afresh for each decision, so a listed reviewer who no longer has an active
  // membership is refused.
  if ((role != "admin" && role != "member") || !listed(p.reviewers, who.user_id))
    return std::pair(403, "only a designated reviewer may decide");
  return std::nullopt;
}

// A reviewer's decision on a post: the body names the revision and the policy the reviewer saw, and
// only a designated reviewer gets as far as `decide`.
template <class Decide>
void review_row(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, Decide decide) {
  auto body = object_body(req, res);
  if (!body) return;
  // change_row checks the post and its revision first, then the reviewer check runs inside the
  // change. A stale post therefore reports its 409 before any question of who may decide.
  change_row(req, res, ctx, body_revision(*body), [&](SqliteDb& db, const Principal& who, Json& row) -> Refusal {
    if (auto refusal = reviewer_refusal(db, who, *body)) return refusal;
    return decide(who, *body, row);
  });
}

void queue_approve(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  review_row(req, res, ctx, [](const Principal& who, Json& body, Json& row) -> Refusal {
    if (row["status"] != "held") return std::pair(409, "only a held post can be approved");
    // A post without an account is represented by an empty string, and so is one without a date
    // below. The reviewer's client must send "" in those cases; leaving the member out doesn't
    // match.
    const Json account_id = row["account"].is_object() ? row["account"]["account_id"] : Json("");
    // The client repeats the account and date it displayed, which ties the approval to what the
    // reviewer actually saw, beyond the revision number alone.
    if (body["account_id"] != account_id || body["scheduled_at"] != (row["scheduled_at"].is_null() ? Json("") : row["scheduled_at"]))
      return std::pair(409, "the account or date shown is not the post's");
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Taken before the approval fields are written, so the digest covers the post at the revision
    // the reviewer saw. Moving it below the assignments would make it cover the approval state as
    // well.
    const std::string snapshot = row.dump();
    SHA256(reinterpret_cast<const unsigned char*>(snapshot.data()), snapshot.size(), digest);
    row["review_status"] = "approved";
    // The state publish_tick looks for; of the handlers here, approval alone sets it.
    row["status"] = "queued";
    // change_row raises the revision after this returns, so the approval records the number the
    // stored post will have: approving revision 4 writes row_revision 5.
    row["approval"] = Json{{"reviewer_user_id", who.user_id.value_or("")}, {"reviewed_at", now_text()},
                           {"row_revision", row["revision"].get<std::int64_t>() + 1},
                           {"policy_revision", body["expected_policy_revision"]},
                           {"snapshot_sha256", text::hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest))}};
    return std::nullopt;
  });
}

void queue_reject(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  review_row(req, res, ctx, [](const Principal& who, Json& body, Json& row) -> Refusal {
    if (!body["note"].is_string()) return std::pair(422, "a note is required");
    row["review_status"] = "rejected";
    // As in an approval, row_revision is one above the current number because change_row raises it
    // afterwards.
    row["rejection"] = Json{{"reviewer_user_id", who.user_id.value_or("")}, {"rejected_at", now_text()},
                            {"row_revision", row["revision"].get<std::int64_t>() + 1}, {"note", body["note"]}};
    return std::nullopt;
  });
}

void policy_get(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  reply_json(res, 200, ctx.store.with_db([&](SqliteDb& db) { return policy_json(db, *who); }));
}

void policy_put(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  // The whole check and write run under the publish lock, so no approval can slip in between
  // reading the policy revision and raising it.
  locked_write(req, res, ctx, [&](SqliteDb& db, const Principal& who, Json& body) {
    if (role_of(db, who.tenant_id, who.user_id) != "admin") return refuse(res, 403, "only an admin may change the reviewers");
    const Policy p = policy_of(db, who.tenant_id);
    // Compared with the stored revision, or with 1 for a workspace that has never set a policy. A
    // missing member is null and is refused with the same 409.
    if (body.value("expected_revision", Json()) != p.revision) return refuse(res, 409, "the review policy changed");
    const Json reviewers = body.value("reviewer_user_ids", Json());
    if (!reviewers.is_array()) return refuse(res, 422, "reviewer_user_ids is required");
    // A reviewer needs an active membership of any role to be listed here, though deciding later
    // requires admin or member. An empty list passes and leaves the workspace without reviewers.
    for (const auto& r : reviewers)
      if (!r.is_string() || role_of(db, who.tenant_id, r.get<std::string>()).empty())
        return refuse(res, 422, "every reviewer must be a member of the workspace");
    // Raising the revision makes decisions based on the previous policy fail in reviewer_refusal.
    db.prepare("INSERT INTO publish_policy (tenant_id, revision, reviewers) VALUES (?1, ?2, ?3) "
               "ON CONFLICT (tenant_id) DO UPDATE SET revision = excluded.revision, reviewers = excluded.reviewers")
        .bind(1, who.tenant_id).bind(2, p.revision + 1).bind(3, reviewers.dump()).run();
    reply_json(res, 200, policy_json(db, who));
  });
}

void media_upload(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  if (!req.has_file("file")) return refuse(res, 422, "a file part is required");
  const auto file = req.get_file_value("file");
  // Chosen by the content type the upload declares; it decides both the size limit and the kind in
  // the receipt.
  const bool video = file.content_type == "video/mp4";
  if (!video && file.content_type != "image/jpeg" && file.content_type != "image/png")
    return refuse(res, 422, "that content type cannot be posted");
  // 104,857,600 bytes is 100 MiB for a video and 8,388,608 is 8 MiB for an image. A file of
  // exactly that size is accepted.
  if (file.content.size() > (video ? 104'857'600u : 8'388'608u)) return refuse(res, 413, "that file is too large");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(file.content.data()), file.content.size(), digest);
  // The token goes into the public address, while media_id, cut from it, is what posts refer to.
  // The cut starts at 1 to leave out the "m" prefix.
  const std::string token = random_token("m");
  const std::string media_id = "media-" + token.substr(1, 12);
  // The public address is built from the Host header, so it points to whatever host and port the
  // uploading client used to reach the server.
  Json receipt{{"media_id", media_id}, {"kind", video ? "video" : "image"}, {"content_type", file.content_type},
               {"bytes", file.content.size()}, {"public_url", fmt::format("http://{}/public/media/{}", req.get_header_value("Host"), token)},
               {"created_at", now_text()},
               {"sha256", text::hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest))}};
  // No publish lock here: this adds a new media row and changes no post or policy.
  ctx.store.with_db([&](SqliteDb& db) {
    db.prepare("INSERT INTO publish_media (token, tenant_id, media_id, content_type, bytes, receipt) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, token).bind(2, who->tenant_id).bind(3, media_id).bind(4, file.content_type).bind(5, file.content)
        .bind(6, receipt.dump()).run();
  });
  reply_json(res, 201, receipt);
}

// Takes no bearer, since the address is meant to be fetched by its token alone. It therefore
// doesn't pass through caller() and has to ensure the schema itself.
void media_public(const httplib::Request&, httplib::Response& res, RouteContext& ctx) {
  ctx.store.ensure_schema(kSchema);
  auto found = ctx.store.with_db([&](SqliteDb& db) -> std::optional<std::pair<std::string, std::string>> {
    auto q = db.prepare("SELECT content_type, bytes FROM publish_media WHERE token = ?1");
    q.bind(1, ctx.params["token"]);
    if (!q.step()) return std::nullopt;
    return std::pair(q.text(0), q.text(1));
  });
  if (!found) return refuse(res, 404, "no such media");
  // The pair holds type then bytes, while set_content takes the bytes first.
  res.set_content(found->second, found->first);
}

// A fixed answer in which only the account id and username depend on the workspace; nothing is
// read from the publish tables.
void credentials(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto who = caller(req, res, ctx);
  if (!who) return;
  reply_json(res, 200, Json{{"platforms",
                             {{"instagram", {{"configured", true}, {"kind", "instagram_login"}, {"account_id", "ig-" + who->tenant_id},
                                             {"username", who->tenant_id + "_brand"}, {"masked", "IGQ…4f2a"},
                                             {"expires_at", "2027-02-01T00:00:00Z"}, {"state", "ok"}}},
                              {"facebook", {{"configured", false}, {"state", "missing"}}}}}});
}

}  // namespace

// Runs over the posts of all workspaces and returns how many it published and failed. It takes the
// publish lock itself, so it must not be called with that lock held.
Json publish_tick(Store& store) {
  std::lock_guard lock(g_publish_mutex);
  store.ensure_schema(kSchema);
  return store.with_db([&](SqliteDb& db) {
    // Rows are read into memory first so that store_row doesn't update the table while the query
    // is still stepping through it. The tenant is kept because store_row needs it.
    std::vector<std::pair<std::string, Json>> rows;
    auto q = db.prepare("SELECT tenant_id, body FROM publish_rows ORDER BY seq");
    while (q.step()) rows.emplace_back(q.text(0), parse_json(q.text(1)).value_or(Json::object()));
    std::uint32_t published = 0, failed = 0;
    for (auto& [tenant, row] : rows) {
      // Only approved posts are queued. After a tick they are published or failed, so the next
      // tick passes them by; a failed post has to be edited and approved again to get another try.
      if (row["status"] != "queued") continue;
      // A caption that says so fails, in the platform's own words, so the desk can show them.
      if (row.value("caption", "").find("#fail") != std::string::npos) {
        row["status"] = "failed";
        row["retries"] = row.value("retries", 0) + 1;
        row["last_error"] = "(#9004) The media could not be fetched from the URL provided.";
        ++failed;
      } else {
        row["status"] = "published";
        row["published_at"] = now_text();
        // Built from the eight characters after "post-": an id beginning "post-0a1b2c3d" gives
        // "17890a1b2c3d". The same post thus always gets the same platform id.
        row["platform_post_id"] = "1789" + row["id"].get<std::string>().substr(5, 8);
        row["post_url"] = "https://www.instagram.com/p/" + row["platform_post_id"].get<std::string>();
        ++published;
      }
      store_row(db, tenant, row);
    }
    return Json{{"published", published}, {"failed", failed}};
  });
}

// change_row finds its post through ctx.params["row"] and media_public through "token", so those
// names in the patterns must stay as they are.
void add_publish_routes(Routes& routes) {
  routes.add("GET", "/publish/queue", &queue_list);
  routes.add("POST", "/publish/queue", &queue_add);
  routes.add("PATCH", "/publish/queue/{row}", &queue_edit);
  routes.add("DELETE", "/publish/queue/{row}", &queue_delete);
  routes.add("POST", "/publish/queue/{row}/restore", &queue_restore);
  routes.add("POST", "/publish/queue/{row}/approve", &queue_approve);
  routes.add("POST", "/publish/queue/{row}/reject", &queue_reject);
  routes.add("GET", "/publish/review-policy", &policy_get);
  routes.add("PUT", "/publish/review-policy", &policy_put);
  routes.add("POST", "/publish/media", &media_upload);
  routes.add("GET", "/public/media/{token}", &media_public);
  routes.add("GET", "/publish/credentials", &credentials);
}

}  // namespace velmoria::standin
