// The onboarding interview's answers seeded into the member's personal brain: at most three short
// answers, checked here so a bad write never leaves, and a runtime reply accepted only when it
// proves every answer was stored verbatim (or the skip recorded).
#pragma once

#include <array>
#include <source_location>
#include <string>
#include <vector>

#include "auth/active_tenant.h"
#include "core/record.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {

enum class InterviewAnswerKind { Time, People, Dropped };

struct InterviewAnswer {
  InterviewAnswerKind kind = InterviewAnswerKind::Time;
  std::string text;

  VELMORIA_RECORD(InterviewAnswer, "")
  static constexpr auto fields() {
    return std::tuple{field("kind", &InterviewAnswer::kind),
                      field("text", &InterviewAnswer::text)};
  }
  bool operator==(const InterviewAnswer&) const = default;
};

struct InterviewSeedMemory {
  InterviewAnswerKind kind = InterviewAnswerKind::Time;
  std::string verbatim;
  std::vector<std::string> entities;

  VELMORIA_RECORD(InterviewSeedMemory, " One memory the runtime made from one answer.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &InterviewSeedMemory::kind, " The kind of the answer it came from."),
                      field("verbatim", &InterviewSeedMemory::verbatim, " The answer's text, exactly as sent."),
                      field("entities", &InterviewSeedMemory::entities, " The entities found in the answer.")};
  }
  bool operator==(const InterviewSeedMemory&) const = default;
};

struct InterviewSourceHint {
  std::string source_id;
  std::string label;
  std::string reason;

  VELMORIA_RECORD(InterviewSourceHint, " A source the runtime suggests connecting next.")
  static constexpr auto fields() {
    return std::tuple{field("source_id", &InterviewSourceHint::source_id,
                            " The suggested source; an open set: the interface drops one it cannot render."),
                      field("label", &InterviewSourceHint::label, " The source's display label."),
                      field("reason", &InterviewSourceHint::reason, " Why it is suggested.")};
  }
  bool operator==(const InterviewSourceHint&) const = default;
};

struct InterviewSeedResponse {
  bool ok = false;
  bool sealed = false;
  bool skipped_all = false;
  std::vector<InterviewSeedMemory> memories;
  std::vector<InterviewSourceHint> hints;

  VELMORIA_RECORD(InterviewSeedResponse, "")
  static constexpr auto fields() {
    return std::tuple{field("ok", &InterviewSeedResponse::ok),
                      field("sealed", &InterviewSeedResponse::sealed),
                      field("skipped_all", &InterviewSeedResponse::skipped_all),
                      field("memories", &InterviewSeedResponse::memories),
                      field("hints", &InterviewSeedResponse::hints)};
  }
  bool operator==(const InterviewSeedResponse&) const = default;
};

namespace interview_seed_call {

inline constexpr std::size_t kMaxAnswers = 3;
inline constexpr std::size_t kMaxAnswerChars = 500;

// The answers with their texts trimmed, or the one refusal for any breach.
Expected<std::vector<InterviewAnswer>, IpcError> checked_answers(std::vector<InterviewAnswer> answers);

// A 200 body: every key of the three records required and of its type, other keys skipped.
runtime::WireResult<InterviewSeedResponse> read_interview_seed_response(std::string_view body);

// Whether the reply proves the answers sent were stored verbatim, in order (or the skip recorded).
bool accepted(const InterviewSeedResponse& reply, const std::vector<InterviewAnswer>& sent);

}  // namespace interview_seed_call

Async<Expected<InterviewSeedResponse, IpcError>> interview_seed(std::string scope_id,
                                                                std::vector<InterviewAnswer> answers,
                                                                State<auth::ActiveTenant> active);

void declare_interview_seed_commands(CommandTable& table);

}  // namespace velmoria::commands

namespace velmoria {
template <>
struct EnumTraits<commands::InterviewAnswerKind> {
  static constexpr std::string_view name = "InterviewAnswerKind";
  static constexpr std::string_view docs = " Which kind of interview question an answer responds to.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using K = commands::InterviewAnswerKind;
  static constexpr std::array variants{EnumVariant<K>{K::Time, "time"}, EnumVariant<K>{K::People, "people"},
                                       EnumVariant<K>{K::Dropped, "dropped"}};
};

// An answer with any key besides `kind` and `text` is refused, not read around.
template <>
struct JsonCodec<commands::InterviewAnswer> {
  static JsonResult<commands::InterviewAnswer> read(const Json& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "struct InterviewAnswer"));
    for (const auto& [key, value] : j.items())
      if (key != "kind" && key != "text") return std::unexpected(JsonReadError{"unknown field `" + key + "`"});
    commands::InterviewAnswer out;
    auto kind = j.find("kind");
    auto text = j.find("text");
    if (kind == j.end()) return std::unexpected(JsonReadError{"missing field `kind`"});
    if (text == j.end()) return std::unexpected(JsonReadError{"missing field `text`"});
    auto read_kind = JsonCodec<commands::InterviewAnswerKind>::read(*kind);
    if (!read_kind) return std::unexpected(JsonReadError{"field `kind`: " + read_kind.error().message});
    if (!text->is_string()) return std::unexpected(JsonReadError{"field `text`: " + invalid_type(*text, "a string").message});
    out.kind = *read_kind;
    out.text = text->get<std::string>();
    return out;
  }
  static Json write(const commands::InterviewAnswer& v) {
    return Json{{"kind", std::string(enum_name(v.kind))}, {"text", v.text}};
  }
};
}  // namespace velmoria
