/*
 * Sends a member's interview answers to the runtime and accepts the reply only if it matches what
 * was sent. Answers are trimmed and checked first, then the scope is resolved, and a blocking
 * worker posts the list. The reply is decoded strictly and compared with the same trimmed answers,
 * so the text that is checked, sent and compared must stay one and the same. An empty list is
 * valid and stands for a skipped interview, which has its own rules for success.
 */
#include "commands/personal_brain/interview_seed.h"

#include "auth/scope_ids.h"
#include "commands/personal_brain/plane_call.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands {
namespace pbc = personal_brain;
using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_member;

namespace interview_seed_call {

namespace {

// One sentence serves every refusal in `checked_answers`. Its limits are written out as text while
// the checks use `kMaxAnswers` and `kMaxAnswerChars`, so they have to be changed together.
constexpr std::string_view kBadAnswers = "interview answers must contain at most 3 printable answers of 1-500 characters";

// Works on code points because a byte test would misfire: "À" is C3 80 in UTF-8, and the byte 80
// alone looks like a control character. Invalid UTF-8 counts as a control, so it is refused as
// well.
bool has_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = text::decode_utf8_at(text, pos);
    const char32_t c = unit.code_point;
    if (!unit.valid || c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return true;
    pos += unit.length;
  }
  return false;
}

// The match is exact, including case, and an unknown kind is an error, not a fallback value.
WireResult<InterviewAnswerKind> read_kind(const WireValue& v) {
  if (!v.is_string()) return std::unexpected(WireReadError{"invalid type: expected enum InterviewAnswerKind"});
  for (const auto& variant : EnumTraits<InterviewAnswerKind>::variants)
    if (variant.name == v.text) return variant.value;
  return std::unexpected(WireReadError{"unknown variant `" + v.text + "`"});
}

}  // namespace

Expected<std::vector<InterviewAnswer>, IpcError> checked_answers(std::vector<InterviewAnswer> answers) {
  const auto refused = std::unexpected(IpcError::runtime(std::string(kBadAnswers)));
  // Only the upper bound is tested, so an empty list passes and goes on as a skipped interview.
  if (answers.size() > kMaxAnswers) return refused;
  for (auto& answer : answers) {
    // Trimming comes before the other checks, so "yes\n" passes as "yes", while "a\nb" is refused
    // for its inner newline. The copy keeps the text apart from the answer it later replaces.
    std::string trimmed(text::trim_unicode_whitespace(answer.text));
    // Length is counted in characters: if the prefix of `kMaxAnswerChars` characters is shorter
    // than the text, the text is too long. With a limit of 500, 500 "é" take 1000 bytes and pass,
    // while 501 give a 1000-byte prefix of 1002 bytes and fail.
    if (trimmed.empty() || text::utf8_prefix_chars(trimmed, kMaxAnswerChars).size() != trimmed.size() ||
        has_control(trimmed))
      return refused;
    answer.text = std::move(trimmed);
  }
  return answers;
}

WireResult<InterviewSeedResponse> read_interview_seed_response(std::string_view body) {
  using MP = WireField<InterviewSeedMemory>::Presence;
  // The nested tables are static like the outer one, so they last as long as the readers built
  // from them. Nothing is defaulted in this reply: even an empty `hints` list has to be present.
  static const std::vector<WireField<InterviewSeedMemory>> memory_fields = {
      {"kind", MP::Required, wire_member(&InterviewSeedMemory::kind, read_kind)},
      {"verbatim", MP::Required, wire_member(&InterviewSeedMemory::verbatim, runtime::read_wire_string)},
      {"entities", MP::Required, wire_member(&InterviewSeedMemory::entities, runtime::read_wire_strings)},
  };
  using HP = WireField<InterviewSourceHint>::Presence;
  static const std::vector<WireField<InterviewSourceHint>> hint_fields = {
      {"source_id", HP::Required, wire_member(&InterviewSourceHint::source_id, runtime::read_wire_string)},
      {"label", HP::Required, wire_member(&InterviewSourceHint::label, runtime::read_wire_string)},
      {"reason", HP::Required, wire_member(&InterviewSourceHint::reason, runtime::read_wire_string)},
  };
  using P = WireField<InterviewSeedResponse>::Presence;
  using R = InterviewSeedResponse;
  static const std::vector<WireField<R>> fields = {
      {"ok", P::Required, wire_member(&R::ok, runtime::read_wire_bool)},
      {"sealed", P::Required, wire_member(&R::sealed, runtime::read_wire_bool)},
      {"skipped_all", P::Required, wire_member(&R::skipped_all, runtime::read_wire_bool)},
      {"memories", P::Required, wire_member(&R::memories, runtime::wire_records(memory_fields, "InterviewSeedMemory"))},
      {"hints", P::Required, wire_member(&R::hints, runtime::wire_records(hint_fields, "InterviewSourceHint"))},
  };
  auto value = TRY(runtime::parse_wire_json(body));
  return runtime::read_wire_record(value, "InterviewSeedResponse", fields);
}

// Judges whether a well-formed reply makes sense for this request. `sent` must be the trimmed
// list, or the comparison of texts would refuse good replies.
bool accepted(const InterviewSeedResponse& reply, const std::vector<InterviewAnswer>& sent) {
  if (!reply.ok) return false;
  // With nothing sent, success means that everything was skipped and nothing sealed, with no
  // memories or hints.
  if (sent.empty()) return reply.skipped_all && !reply.sealed && reply.memories.empty() && reply.hints.empty();
  // The count must match before the loop, which indexes both lists together.
  if (!reply.sealed || reply.skipped_all || reply.memories.size() != sent.size()) return false;
  // Memories must come back in the order sent, with the same kind and identical text; two right
  // answers in swapped order are refused.
  for (std::size_t i = 0; i < sent.size(); ++i)
    if (reply.memories[i].kind != sent[i].kind || reply.memories[i].verbatim != sent[i].text) return false;
  return true;
}

}  // namespace interview_seed_call

Async<Expected<InterviewSeedResponse, IpcError>> interview_seed(std::string scope_id,
                                                                std::vector<InterviewAnswer> answers,
                                                                State<auth::ActiveTenant>) {
  using R = Expected<InterviewSeedResponse, IpcError>;
  // Answers are checked before the scope, so when both are bad the caller hears about the answers.
  auto checked = interview_seed_call::checked_answers(std::move(answers));
  if (!checked) return Async<R>::ready(std::unexpected(checked.error()));
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking("interview seed", [scope = std::move(*scope), answers = std::move(*checked)]() -> R {
    // Starts as an array, so a skipped interview is sent as an empty list.
    Json list = Json::array();
    for (const auto& answer : answers) list.push_back(write_json(answer));
    auto body = TRY(pbc::run_personal_plane_call({scope,
                                                  "POST",
                                                  "/personal/interview-seed",
                                                  Json{{"answers", std::move(list)}},
                                                  {{409, "personal recovery backup required: {}"},
                                                   {422, "invalid interview seed: {}"}},
                                                  "interview seed unavailable: {}",
                                                  /*personal_access_reader=*/false}));
    auto reply = interview_seed_call::read_interview_seed_response(body);
    if (!reply) return std::unexpected(IpcError::runtime("malformed interview seed response: " + reply.error().message));
    // The closure's own `answers` are compared here, which is why the request was built from them
    // without moving them out.
    if (!interview_seed_call::accepted(*reply, answers))
      return std::unexpected(IpcError::runtime("malformed interview seed response: contradictory or incomplete success"));
    return std::move(*reply);
  });
}

void declare_interview_seed_commands(CommandTable& table) {
  table.add("interview_seed", &interview_seed, {"scope_id", "answers"})
      .owner(19);
}

}  // namespace velmoria::commands
