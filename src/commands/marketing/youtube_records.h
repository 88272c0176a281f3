// The YouTube records: the channel connection's two replies and a video's packaging. Every field
// may be absent on the wire and takes its empty value; null only where the member is optional.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::marketing {

// Plain data records for linking a workspace's YouTube channel and for suggesting how to package
// one of its videos; there is no logic here beyond the field tables. Each struct lists its members
// in a fields() tuple that ties a wire name to a member pointer, so a new member needs its entry
// there too. The package record sits at the top and holds options, chapters and exemplars by
// value, so copying it copies everything below it.
struct YouTubeConnectBegin {
  bool configured = false;
  std::optional<std::string> authorize_url;
  std::optional<std::string> reason;
  VELMORIA_RECORD(YouTubeConnectBegin, " The consent link for the workspace's channel; configured false is a setup step.")
  static constexpr auto fields() {
    using S = YouTubeConnectBegin;
    return std::tuple{defaulted_field("configured", &S::configured, " Whether a Google app is set up for the workspace."),
                      defaulted_field("authorize_url", &S::authorize_url, " The consent link; checked to lead to Google's sign-in."),
                      defaulted_field("reason", &S::reason)};
  }
};

// Nothing here ties the members together: a reason can stand beside any status, so readers should
// branch on status first and treat reason as extra text.
struct YouTubeConnectStatus {
  bool configured = false;
  // Free text rather than an enum, because the pending words are open-ended. Compare it with the
  // three named words and take anything else as pending; the empty value of an absent field falls
  // into that group too.
  std::string status;
  std::optional<std::string> reason;
  std::optional<std::string> channel_id;
  // Starts false, so a reply that omits the field reads as the brief being off.
  bool brief_enabled = false;
  VELMORIA_RECORD(YouTubeConnectStatus, " Whether the workspace's channel is connected and, after a failure, why.")
  static constexpr auto fields() {
    using S = YouTubeConnectStatus;
    return std::tuple{defaulted_field("configured", &S::configured),
                      defaulted_field("status", &S::status, " connected, failed, unreadable, or any word while pending."),
                      defaulted_field("reason", &S::reason), defaulted_field("channel_id", &S::channel_id),
                      defaulted_field("brief_enabled", &S::brief_enabled,
                                      " Whether an operator turned the analytics brief on for the workspace.")};
  }
};

// The title and summary are plain strings, so leaving them out can't be told from sending them
// empty. The transcript and content_ref are optional and keep that difference.
struct YouTubePackagingRequest {
  std::string working_title;
  std::string summary;
  std::optional<std::string> transcript;
  std::optional<std::string> content_ref;
  VELMORIA_RECORD(YouTubePackagingRequest, " The video to package.")
  static constexpr auto fields() {
    using S = YouTubePackagingRequest;
    return std::tuple{field("working_title", &S::working_title), field("summary", &S::summary),
                      defaulted_field("transcript", &S::transcript),
                      defaulted_field("content_ref", &S::content_ref)};
  }
};

// One shape serves titles, thumbnail briefs and the description alike, so which kind an option is
// follows only from the member of the package that holds it.
struct YouTubePackagingOption {
  std::string text;
  // These ids are meant to be looked up among the exemplars' video_id values. No code here
  // enforces a match, so a lookup must cope with an id that has no exemplar.
  std::vector<std::string> learned_from;
  std::string why;
  std::vector<std::string> voice_warnings;
  std::optional<std::string> on_image_text;
  VELMORIA_RECORD(YouTubePackagingOption, " One option, with the channel's own videos it learned from.")
  static constexpr auto fields() {
    using S = YouTubePackagingOption;
    return std::tuple{defaulted_field("text", &S::text, " The option itself."), defaulted_field("learned_from", &S::learned_from, " Ids of the channel's own videos this option learned from."),
                      defaulted_field("why", &S::why, " The runtime's reason for the option."), defaulted_field("voice_warnings", &S::voice_warnings, " The voice warnings the runtime raised on this option's text."),
                      field("on_image_text", &S::on_image_text, " Thumbnail briefs only.")};
  }
};

struct YouTubePackagingExemplar {
  std::string video_id;
  std::optional<std::string> title;
  // Optional so that a missing number stays apart from a measured zero: a video with 0 views holds
  // 0, one without a figure holds nothing. The percentage is on a 0 to 100 style scale, so 42.5
  // means 42.5 percent and not 0.425 of the video.
  std::optional<double> views, average_view_percentage, average_view_duration_s;
  VELMORIA_RECORD(YouTubePackagingExemplar, " One of the channel's videos, with the numbers the runtime measured.")
  static constexpr auto fields() {
    using S = YouTubePackagingExemplar;
    return std::tuple{defaulted_field("video_id", &S::video_id, " The channel's id of the video."), field("title", &S::title, " The video's title."), field("views", &S::views, " The video's view count."),
                      field("average_view_percentage", &S::average_view_percentage, " The average share of the video watched, in percent."),
                      field("average_view_duration_s", &S::average_view_duration_s, " The average time watched, in seconds.")};
  }
};

struct YouTubeChapter {
  // Kept as text and not parsed here, so don't sort chapters by it: as strings, "10:00" comes
  // before "9:00".
  std::string time;
  std::string title;
  VELMORIA_RECORD(YouTubeChapter, " One suggested chapter.")
  static constexpr auto fields() {
    return std::tuple{defaulted_field("time", &YouTubeChapter::time), defaulted_field("title", &YouTubeChapter::title)};
  }
};

struct YouTubePackaging {
  std::string working_title;
  std::vector<YouTubePackagingOption> titles;
  std::vector<YouTubePackagingOption> thumbnail_briefs;
  // Held by value and not optional, so it exists even when the reply had none; an empty text is
  // then the sign that no description was offered.
  YouTubePackagingOption description;
  std::vector<YouTubeChapter> chapters;
  std::optional<std::string> chapters_note;
  std::vector<YouTubePackagingExemplar> exemplars;
  std::optional<std::string> grounding_measured_at, grounding_window, ctr_basis, content_ref;
  std::vector<std::string> notes;
  VELMORIA_RECORD(YouTubePackaging, " A grounded package: every option cites the channel's measured videos.")
  static constexpr auto fields() {
    using S = YouTubePackaging;
    // The strings are the wire names and the pointers are the members. A member can be renamed
    // freely, but changing a string changes what is read and written.
    return std::tuple{defaulted_field("working_title", &S::working_title), defaulted_field("titles", &S::titles, " Title options."),
                      defaulted_field("thumbnail_briefs", &S::thumbnail_briefs, " Thumbnail briefs."),
                      defaulted_field("description", &S::description, " One description option."), defaulted_field("chapters", &S::chapters, " Chapter options for the video."),
                      defaulted_field("chapters_note", &S::chapters_note), defaulted_field("exemplars", &S::exemplars, " The channel's own videos the options learned from, with the numbers the runtime measured."),
                      defaulted_field("grounding_measured_at", &S::grounding_measured_at),
                      defaulted_field("grounding_window", &S::grounding_window), defaulted_field("ctr_basis", &S::ctr_basis),
                      defaulted_field("content_ref", &S::content_ref), defaulted_field("notes", &S::notes)};
  }
};

}  // namespace velmoria::commands::marketing
