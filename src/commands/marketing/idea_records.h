// The content idea records: what the desk reads and writes about one idea, and the receipts of an
// added idea and of a proposal pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::marketing {

// Built by parse_content_idea_record, which refuses a reply that breaks the rules on the fields
// below. Code that fills this struct in another way has to keep them itself.
struct ContentIdeaState {
  std::string sha8;
  std::string angle;
  std::string content_format;
  std::string idea_status;
  // Also empty when the runtime sent a body of only white space, so a present body has visible
  // text.
  std::optional<std::string> body;

  VELMORIA_RECORD(ContentIdeaState, " One content idea as the runtime holds it after a read or a change.")
  static constexpr auto fields() {
    using S = ContentIdeaState;
    return std::tuple{field("sha8", &S::sha8, " The idea's id; always the requested one."),
                      field("angle", &S::angle, " The idea's wording (never blank)."),
                      field("content_format", &S::content_format, " The idea's format (never blank)."),
                      field("idea_status", &S::idea_status, " proposed, accepted, published or discarded."),
                      field("body", &S::body, " The idea's full body; null when the runtime holds none.")};
  }
};

// Holds the text as typed. marketing_idea_add trims the angle, format and rationale into the
// request and leaves this draft unchanged.
struct ContentIdeaDraft {
  std::string angle;
  std::string content_format;
  // Sent even when empty, unlike the platforms of ProposeIdeasRequest, which are then left out of
  // the request.
  std::vector<std::string> platforms;
  // Left out of the request when it is blank after trimming.
  std::optional<std::string> why_good;

  VELMORIA_RECORD(ContentIdeaDraft, " A content idea as the founder types it on the desk.")
  static constexpr auto fields() {
    using S = ContentIdeaDraft;
    return std::tuple{field("angle", &S::angle, " The idea's wording; must not be blank."),
                      field("content_format", &S::content_format, " The idea's format; must not be blank."),
                      defaulted_field("platforms", &S::platforms,
                                      " The idea's own target platforms; empty lets the calendar pick."),
                      optional_field("why_good", &S::why_good, " A one-line rationale.")};
  }
};

// Serialised whole as the PATCH body, so a field added to this record also reaches the runtime.
// Which optional fields may be set depends on `action`; validate_idea_change enforces that and
// rewrites the trimmed fields in place.
struct ContentIdeaChange {
  std::string action;
  std::optional<std::string> angle;
  std::optional<std::string> reason_note;
  // Not trimmed before sending, unlike the other strings here, so that it stays equal to the
  // wording that was read. It must not be empty.
  std::string expected_angle;
  std::string expected_status;

  VELMORIA_RECORD(ContentIdeaChange, " A reword, discard or accept of one idea, against the angle and status read.")
  static constexpr auto fields() {
    using S = ContentIdeaChange;
    return std::tuple{field("action", &S::action, " reword, discard or accept."),
                      optional_field("angle", &S::angle, " The replacement angle of a reword."),
                      optional_field("reason_note", &S::reason_note, " Why the idea is set aside (discard)."),
                      field("expected_angle", &S::expected_angle, " The angle the desk read."),
                      field("expected_status", &S::expected_status, " The status the desk read: proposed or accepted.")};
  }
};

struct ContentIdeaReceipt {
  std::string sha8;
  // Taken from the reply when it says so, otherwise derived from the status: 201 means created,
  // 200 does not.
  bool created = false;

  VELMORIA_RECORD(ContentIdeaReceipt, " The runtime's receipt for an added idea.")
  static constexpr auto fields() {
    return std::tuple{field("sha8", &ContentIdeaReceipt::sha8, " The written record's id."),
                      field("created", &ContentIdeaReceipt::created,
                            " False when the write was the runtime's replay of an identical angle.")};
  }
};

// Checked in marketing_ideas_propose before anything is audited or sent.
struct ProposeIdeasRequest {
  std::vector<std::string> platforms;
  // The default of 0 lies outside the accepted range, so a request whose count was never set is
  // refused instead of asking for nothing.
  std::uint32_t count = 0;
  // Trimmed before its length is measured, so surrounding white space does not count towards the
  // limit. A blank focus is treated as none.
  std::optional<std::string> focus;

  VELMORIA_RECORD(ProposeIdeasRequest, " What Brisel is asked to propose.")
  static constexpr auto fields() {
    using S = ProposeIdeasRequest;
    return std::tuple{defaulted_field("platforms", &S::platforms, " Platform slugs; empty means the configured channels."),
                      field("count", &S::count, " How many ideas, 1 to 10."),
                      optional_field("focus", &S::focus, " An optional steer, at most 300 characters.")};
  }
};

struct ProposedIdea {
  std::string sha8;
  std::string angle;
  std::string content_format;
  std::vector<std::string> platforms;
  std::optional<std::string> why_good;
  bool created = false;

  VELMORIA_RECORD(ProposedIdea, " One idea the runtime actually wrote.")
  static constexpr auto fields() {
    using S = ProposedIdea;
    return std::tuple{field("sha8", &S::sha8), field("angle", &S::angle), field("content_format", &S::content_format),
                      defaulted_field("platforms", &S::platforms), field("why_good", &S::why_good),
                      defaulted_field("created", &S::created)};
  }
};

// Returned as read from a 200 reply, with no check that the numbers agree with the list. An empty
// `written` is a valid outcome, not a failure, so callers have to handle a pass that wrote
// nothing.
struct ProposeIdeasReceipt {
  std::vector<ProposedIdea> written;
  std::uint32_t dropped_ungrounded = 0;
  std::uint32_t considered = 0;

  VELMORIA_RECORD(ProposeIdeasReceipt, " What a proposal pass wrote, dropped as ungrounded and weighed.")
  static constexpr auto fields() {
    using S = ProposeIdeasReceipt;
    return std::tuple{defaulted_field("written", &S::written, " The ideas the runtime wrote."),
                      defaulted_field("dropped_ungrounded", &S::dropped_ungrounded,
                                      " Candidates the evidence gate refused to write."),
                      defaulted_field("considered", &S::considered, " Candidates the generator weighed.")};
  }
};

}  // namespace velmoria::commands::marketing
