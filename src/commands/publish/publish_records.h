// The records of the publish queue. Replies are read strictly: a required key missing, a value of
// a closed set the desk does not know, a key given twice or a wrong type fails the whole read;
// unknown keys are skipped. The argument records refuse keys they do not declare. Every record is
// written to the interface with all its keys, an absent optional value as null.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::publish {

// A closed set of one: a policy with any other mode word fails to read. A new mode needs both an
// enumerator here and its variant in the traits below.
enum class PublishReviewMode { AnyOne };
// Separate from PublishReviewStatus; a row carries both. Deleted is an ordinary state that the
// desk does see, because the queue read asks for deleted rows and restore works on them.
enum class PublishRowStatus { Held, Queued, Publishing, Published, Failed, Deleted };
// Invalidated is distinct from Pending, so a row whose approval was undone by an edit can be told
// from one that nobody has reviewed.
enum class PublishReviewStatus { Pending, Approved, Rejected, Invalidated };
// Closed, unlike the free-text kind in PublishCredentialStatus: an unknown word here fails the
// row, and with it the whole queue read.
enum class PublishReviewAccountKind { InstagramLogin, PageToken };
// Shared by PublishMedia and MediaAsset, so a new kind has to be readable both in upload receipts
// and in queue rows.
enum class PublishMediaKind { Image, Video };

}  // namespace velmoria::commands::publish

namespace velmoria {

// Expands in namespace velmoria because EnumTraits must be specialised in a namespace that
// encloses it. The alias E is declared before the variants so that the arguments can write
// E::Name. The variants come in as __VA_ARGS__ since they contain commas, and std::array deduces
// its length from them, so the list cannot be empty.
#define VELMORIA_PUBLISH_ENUM(Type, Docs, ...)                                                      \
  template <>                                                                                      \
  struct EnumTraits<commands::publish::Type> {                                                     \
    using E = commands::publish::Type;                                                             \
    static constexpr std::string_view name = #Type;                                                \
    static constexpr std::string_view docs = Docs;                                                 \
    static constexpr std::source_location where() { return std::source_location::current(); }      \
    static constexpr std::array variants{__VA_ARGS__};                                             \
  };

// The quoted words are the wire spelling. Changing one changes which replies can be read and what
// is written to the interface, while the C++ enumerator names stay internal.
VELMORIA_PUBLISH_ENUM(PublishReviewMode, " The review mode: one approval by any designated reviewer.",
                      EnumVariant<E>{E::AnyOne, "any_one"})
VELMORIA_PUBLISH_ENUM(PublishRowStatus, " Where a queue row stands in its lifecycle.",
                      EnumVariant<E>{E::Held, "held"}, EnumVariant<E>{E::Queued, "queued"},
                      EnumVariant<E>{E::Publishing, "publishing"}, EnumVariant<E>{E::Published, "published"},
                      EnumVariant<E>{E::Failed, "failed"}, EnumVariant<E>{E::Deleted, "deleted"})
VELMORIA_PUBLISH_ENUM(PublishReviewStatus, " Where a queue row stands in review.",
                      EnumVariant<E>{E::Pending, "pending"}, EnumVariant<E>{E::Approved, "approved"},
                      EnumVariant<E>{E::Rejected, "rejected"}, EnumVariant<E>{E::Invalidated, "invalidated"})
VELMORIA_PUBLISH_ENUM(PublishReviewAccountKind, " How the publishing account is connected.",
                      EnumVariant<E>{E::InstagramLogin, "instagram_login"}, EnumVariant<E>{E::PageToken, "page_token"})
VELMORIA_PUBLISH_ENUM(PublishMediaKind, " An attached asset's kind.", EnumVariant<E>{E::Image, "image"},
                      EnumVariant<E>{E::Video, "video"})

#undef VELMORIA_PUBLISH_ENUM

}  // namespace velmoria

namespace velmoria::commands::publish {

using OptText = std::optional<std::string>;

struct PublishReviewMember {
  std::string user_id;
  // Kept as text and not as an enum, so a role the desk has never heard of does not fail the
  // policy read.
  std::string role;
  VELMORIA_RECORD(PublishReviewMember, " A workspace member with their role.")
  static constexpr auto fields() {
    return std::tuple{field("user_id", &PublishReviewMember::user_id),
                      field("role", &PublishReviewMember::role, " member or admin; any other role grants nothing.")};
  }
};

// Both flags use field, not defaulted_field, so the runtime has to send them. The false defaults
// matter only for an object built in C++, which then grants nothing.
struct PublishReviewCurrentUser {
  std::string user_id;
  bool can_configure = false;
  bool can_review = false;
  VELMORIA_RECORD(PublishReviewCurrentUser, " The member the runtime sees behind the bearer.")
  static constexpr auto fields() {
    using S = PublishReviewCurrentUser;
    return std::tuple{field("user_id", &S::user_id), field("can_configure", &S::can_configure),
                      field("can_review", &S::can_review)};
  }
};

// Read from three places: the policy GET, the reply to a policy change, and inside each queue
// reply. A change that makes this record stricter can therefore fail the queue read as well.
struct PublishReviewPolicy {
  // This is the number that goes back as expected_revision in PublishReviewPolicyChange and as
  // expected_policy_revision in both decision bodies. It is unrelated to the revision of a row.
  std::uint32_t revision = 0;
  PublishReviewMode mode = PublishReviewMode::AnyOne;
  bool configured = false;
  // Ids only; the roles are in members. Nothing in this record ties the two lists together, so
  // code that looks up a reviewer among the members must handle an id it does not find.
  std::vector<std::string> reviewer_user_ids;
  std::vector<PublishReviewMember> members;
  PublishReviewCurrentUser current_user;
  OptText reason;
  VELMORIA_RECORD(PublishReviewPolicy, " Read the current workspace's shared review policy and real member IDs.")
  static constexpr auto fields() {
    using S = PublishReviewPolicy;
    return std::tuple{field("revision", &S::revision, " Decisions and policy changes name the revision they saw."),
                      field("mode", &S::mode), field("configured", &S::configured),
                      field("reviewer_user_ids", &S::reviewer_user_ids, " The designated reviewers."),
                      field("members", &S::members), field("current_user", &S::current_user),
                      field("reason", &S::reason)};
  }
};

struct PublishReviewAccount {
  // The value an approval sends back in PublishReviewDecisionBody::account_id, so it has to be
  // kept exactly as received.
  std::string account_id;
  PublishReviewAccountKind kind = PublishReviewAccountKind::InstagramLogin;
  // May be absent, so a label for the account needs account_id to fall back on.
  OptText username;
  VELMORIA_RECORD(PublishReviewAccount, " The connected account a post goes out through.")
  static constexpr auto fields() {
    using S = PublishReviewAccount;
    return std::tuple{field("account_id", &S::account_id), field("kind", &S::kind), field("username", &S::username)};
  }
};

// Compare row_revision with PublishRow::revision before relying on a receipt: an approval naming
// row revision 4 says nothing about revision 5.
struct PublishApprovalReceipt {
  std::string reviewer_user_id, reviewed_at;
  std::uint32_t row_revision = 0, policy_revision = 0;
  // Carried as plain text; this code neither recomputes the digest nor checks its form.
  std::string snapshot_sha256;
  VELMORIA_RECORD(PublishApprovalReceipt, " The approval of one exact row revision under one policy revision.")
  static constexpr auto fields() {
    using S = PublishApprovalReceipt;
    return std::tuple{field("reviewer_user_id", &S::reviewer_user_id), field("reviewed_at", &S::reviewed_at),
                      field("row_revision", &S::row_revision), field("policy_revision", &S::policy_revision),
                      field("snapshot_sha256", &S::snapshot_sha256)};
  }
};

// Has no policy_revision, unlike the approval receipt, although the reject request does name the
// policy revision it was based on.
struct PublishRejectionReceipt {
  std::string reviewer_user_id, rejected_at;
  std::uint32_t row_revision = 0;
  std::string note;
  VELMORIA_RECORD(PublishRejectionReceipt, " The rejection of one exact row revision, with the reviewer's note.")
  static constexpr auto fields() {
    using S = PublishRejectionReceipt;
    return std::tuple{field("reviewer_user_id", &S::reviewer_user_id), field("rejected_at", &S::rejected_at),
                      field("row_revision", &S::row_revision), field("note", &S::note)};
  }
};

// Tells the interface which actions to offer. Sending a decision does not consult these flags, and
// the runtime can still refuse one that looked allowed when the row was read.
struct PublishRowCapabilities {
  bool can_approve = false, can_reject = false, can_edit = false;
  OptText reason;
  VELMORIA_RECORD(PublishRowCapabilities, " What the signed-in member may do with this row, as the runtime decided.")
  static constexpr auto fields() {
    using S = PublishRowCapabilities;
    return std::tuple{field("can_approve", &S::can_approve), field("can_reject", &S::can_reject),
                      field("can_edit", &S::can_edit), field("reason", &S::reason)};
  }
};

// The digest and the size are optional here, whereas the upload receipt in MediaAsset must give
// the size. Code that shows a row's files has to cope with both being null.
struct PublishMedia {
  std::string media_id;
  PublishMediaKind kind = PublishMediaKind::Image;
  std::string public_url;
  OptText sha256;
  std::optional<std::uint64_t> bytes;
  VELMORIA_RECORD(PublishMedia, " One attached asset of a row.")
  static constexpr auto fields() {
    using S = PublishMedia;
    return std::tuple{field("media_id", &S::media_id, " The asset's id, as named in `media_ids`."), field("kind", &S::kind, " Image or video."),
                      field("public_url", &S::public_url, " The signed, unexpiring public address."),
                      field("sha256", &S::sha256, " The asset's SHA-256 digest as the runtime reports it, passed through unchecked."), field("bytes", &S::bytes, " The file's size in bytes.")};
  }
};

// One row as the runtime last reported it. Every write that names a row returns a fresh copy, and
// the next write should use the revision from that copy, not from the one it replaced.
struct PublishRow {
  std::string id;
  // Sent back as expected_revision by edit, delete, restore, approve and reject, so that the
  // runtime can tell which state of the row the user was looking at.
  std::uint32_t revision = 0;
  // Optional, as is scheduled_at, yet an approval body requires both values. A row lacking either
  // one has nothing to put in that body.
  std::optional<PublishReviewAccount> account;
  PublishReviewStatus review_status = PublishReviewStatus::Pending;
  // Both receipts are independent of review_status as far as this record goes. A row that says
  // approved but has a null approval still reads, so test the optional before using it.
  std::optional<PublishApprovalReceipt> approval;
  std::optional<PublishRejectionReceipt> rejection;
  // Rights on this one row, not the PublishReviewCurrentUser that the policy holds under the same
  // key name.
  PublishRowCapabilities current_user;
  PublishRowStatus status = PublishRowStatus::Held;
  // Free text, so a row for a platform the desk does not know still reads.
  std::string platform;
  std::string caption;
  std::vector<PublishMedia> media;
  // The dates in this record stay strings exactly as the runtime wrote them; a malformed date does
  // not fail the read.
  OptText scheduled_at;
  std::string created_at, updated_at;
  OptText published_at, platform_post_id, post_url;
  // Listed with defaulted_field, so a reply without the key reads as 0 retries and not as a failed
  // row.
  std::uint32_t retries = 0;
  OptText last_error, source;
  VELMORIA_RECORD(PublishRow, " One row of the workspace's publish queue.")
  static constexpr auto fields() {
    using S = PublishRow;
    // A member that is missing from this tuple is neither read nor written, so adding one to the
    // struct alone has no effect on the wire.
    return std::tuple{field("id", &S::id), field("revision", &S::revision), field("account", &S::account),
                      field("review_status", &S::review_status), field("approval", &S::approval),
                      field("rejection", &S::rejection), field("current_user", &S::current_user),
                      field("status", &S::status), field("platform", &S::platform), field("caption", &S::caption),
                      field("media", &S::media), field("scheduled_at", &S::scheduled_at),
                      field("created_at", &S::created_at), field("updated_at", &S::updated_at),
                      field("published_at", &S::published_at), field("platform_post_id", &S::platform_post_id),
                      field("post_url", &S::post_url), defaulted_field("retries", &S::retries),
                      field("last_error", &S::last_error, " Why a failed row failed, in the runtime's own words."),
                      field("source", &S::source)};
  }
};

// Rows are read all or nothing: with 20 good rows and one whose status is an unknown word, the
// caller gets an error and not 20 rows.
struct PublishQueueResponse {
  std::vector<PublishRow> rows;
  PublishReviewPolicy review_policy;
  // Missing counts read as 0, while a missing window_days, rows or review_policy fails the read.
  std::uint32_t published_count = 0, failed_count = 0;
  std::uint32_t window_days = 0;
  VELMORIA_RECORD(PublishQueueResponse, " The whole queue with the review policy and the recent counts.")
  static constexpr auto fields() {
    using S = PublishQueueResponse;
    return std::tuple{field("rows", &S::rows, " The rows of the publishing queue; required, so that an answer without them is a failed read and\n"
                        " never an empty queue."), field("review_policy", &S::review_policy, " The workspace's review policy for publishing."),
                      defaulted_field("published_count", &S::published_count),
                      defaulted_field("failed_count", &S::failed_count),
                      field("window_days", &S::window_days, " The span the counts and listing cover.")};
  }
};

// ---- arguments ----------------------------------------------------------------------------------

struct PublishRowCreate {
  // May be left out, in which case the key is omitted from the request body. The schedule and the
  // source behave the same way.
  OptText account_id;
  std::string platform;
  std::string caption;
  // A draft without this key reads as having no attachments. It must then have a caption that is
  // not blank, or marketing_publish_add refuses it.
  std::vector<std::string> media_ids;
  OptText scheduled_at;
  OptText source;
  VELMORIA_RECORD(PublishRowCreate, " Prepare a nonpublishing post. Creating it is not approval.")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using S = PublishRowCreate;
    return std::tuple{optional_field("account_id", &S::account_id), field("platform", &S::platform),
                      field("caption", &S::caption), defaulted_field("media_ids", &S::media_ids),
                      optional_field("scheduled_at", &S::scheduled_at), optional_field("source", &S::source)};
  }
};

// Each optional member means "leave as it is" when absent. With only a caption set, the body holds
// expected_revision and caption and nothing else; with none set, marketing_publish_edit refuses
// the change without sending it.
struct PublishRowChange {
  std::uint32_t expected_revision = 0;
  OptText account_id;
  OptText caption;
  // The optional around the list separates two cases: absent keeps the attachments, while a
  // present empty list counts as a change and is sent as an empty list.
  std::optional<std::vector<std::string>> media_ids;
  OptText scheduled_at;
  VELMORIA_RECORD(PublishRowChange, " An effective edit returns the post to held and invalidates approval.")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using S = PublishRowChange;
    return std::tuple{field("expected_revision", &S::expected_revision), optional_field("account_id", &S::account_id),
                      optional_field("caption", &S::caption), optional_field("media_ids", &S::media_ids),
                      optional_field("scheduled_at", &S::scheduled_at)};
  }
};

// Carries the complete new reviewer list, not additions or removals, so start from the list that
// was read. Both keys are required; leaving out the list is an error and does not mean an empty
// one.
struct PublishReviewPolicyChange {
  std::uint32_t expected_revision = 0;
  std::vector<std::string> reviewer_user_ids;
  VELMORIA_RECORD(PublishReviewPolicyChange, " Only a current signed-in workspace admin may replace the reviewer IDs.")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    return std::tuple{field("expected_revision", &PublishReviewPolicyChange::expected_revision, " The policy revision that the change is based on."),
                      field("reviewer_user_ids", &PublishReviewPolicyChange::reviewer_user_ids, " The new reviewers' member ids.")};
  }
};

// For a row read at revision 7 under policy revision 3, the body carries 7 and 3 plus the account
// and date on screen. The decide template reads both revision members by name from this struct and
// from the reject body, so they must be named alike in both.
struct PublishReviewDecisionBody {
  std::uint32_t expected_revision = 0, expected_policy_revision = 0;
  std::string account_id, scheduled_at;
  VELMORIA_RECORD(PublishReviewDecisionBody,
                  " Approve the exact row/policy revisions, persisted account and date shown.\n"
                  " The server compares them atomically; approval never edits the post.")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using S = PublishReviewDecisionBody;
    return std::tuple{field("expected_revision", &S::expected_revision, " The row revision that was reviewed."),
                      field("expected_policy_revision", &S::expected_policy_revision, " The review policy revision in force."), field("account_id", &S::account_id, " The persisted account that was shown."),
                      field("scheduled_at", &S::scheduled_at, " The publication date that was shown; approval confirms this exact date.")};
  }
};

struct PublishReviewRejectBody {
  std::uint32_t expected_revision = 0, expected_policy_revision = 0;
  // The key is required but its content is not checked on this side, so an empty note is sent as
  // it is.
  std::string note;
  VELMORIA_RECORD(PublishReviewRejectBody, " Reject an exact reviewed revision.")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using S = PublishReviewRejectBody;
    return std::tuple{field("expected_revision", &S::expected_revision, " The row revision that was reviewed."),
                      field("expected_policy_revision", &S::expected_policy_revision, " The review policy revision in force."), field("note", &S::note, " The reviewer's note.")};
  }
};

// ---- media and credentials ----------------------------------------------------------------------

struct MediaAsset {
  // The link between upload and post: this id goes into media_ids of a PublishRowCreate or
  // PublishRowChange and comes back in PublishMedia::media_id.
  std::string media_id;
  PublishMediaKind kind = PublishMediaKind::Image;
  std::string content_type;
  std::uint64_t bytes = 0;
  std::string public_url;
  std::string created_at;
  VELMORIA_RECORD(MediaAsset, " The runtime's receipt for an uploaded asset; posts name it by media_id.")
  static constexpr auto fields() {
    using S = MediaAsset;
    return std::tuple{field("media_id", &S::media_id, " The new asset's id, to be put into a post's `media_ids`."), field("kind", &S::kind, " Image or video, as the runtime classified the upload."), field("content_type", &S::content_type, " The content type the runtime recorded for the asset."),
                      field("bytes", &S::bytes, " The stored size."), field("public_url", &S::public_url, " The signed, unexpiring public address."), field("created_at", &S::created_at, " When the asset was stored, passed through as the runtime writes it.")};
  }
};

struct PublishCredentialStatus {
  // Defaulted, so a status without this key reads as not configured. A missing state still fails
  // the read.
  bool configured = false;
  OptText kind, account_id, username, masked, expires_at;
  // Text and not an enum, so a new word from the runtime affects one platform's label and does not
  // fail the read for all of them.
  std::string state;
  VELMORIA_RECORD(PublishCredentialStatus, " One platform's credential state; never the credential itself.")
  static constexpr auto fields() {
    using S = PublishCredentialStatus;
    return std::tuple{defaulted_field("configured", &S::configured, " Whether a credential is set up for the platform."), field("kind", &S::kind, " The kind of credential, as the runtime names it; any text is accepted."),
                      field("account_id", &S::account_id, " Which account the credential belongs to."), field("username", &S::username, " That account's user name."),
                      field("masked", &S::masked, " The runtime's masked form."), field("expires_at", &S::expires_at, " Roughly when the credential expires, as the runtime sends it; not parsed."),
                      field("state", &S::state, " ok, expiring or missing; any other word reads as \"Couldn't check\".")};
  }
};

struct PublishCredentials {
  // Keys are plain text, so an unknown platform is kept and shows up like the rest, sorted by
  // name. One malformed entry fails the whole map.
  std::map<std::string, PublishCredentialStatus> platforms;
  VELMORIA_RECORD(PublishCredentials, " The credential state of each publishing platform, keyed by platform.")
  static constexpr auto fields() { return std::tuple{field("platforms", &PublishCredentials::platforms, " The credential status of each platform; required, so that an absent map is a failed read and\n"
                                                       " never a workspace without accounts.")}; }
};

}  // namespace velmoria::commands::publish
