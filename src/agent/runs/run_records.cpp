/*
 * Adjusts parts of a run request and carries the earlier turns of a thread to and from JSON. The
 * reader, the writer and the type description spell out the same shape separately: an object whose
 * `kind` selects either `action` with `tool`, `input` and `observation`, or `answer` with `text`.
 * They share no table, so a field or kind added to one has to be added to the other two.
 */
#include "agent/runs/run_records.h"

#include <fmt/format.h>

namespace velmoria::agent {

namespace {
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Both positions are inclusive, hence the + 1: for " sales\n" they are 1 and 5, which keeps 5
  // characters. The view points into the caller's text and must not outlive it.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}
}  // namespace

AgentRunRequest with_sales_pin(AgentRunRequest request) {
  // A provider already chosen in the request wins over the pin. White space around the slug is
  // ignored but case is not, so " sales " matches and "Sales" does not.
  if (request.persona_slug && !request.provider_override && trimmed(*request.persona_slug) == "sales")
    request.provider_override = "claude-max";
  return request;
}

std::optional<NativeResume> resume_for(const AgentRunRequest& request) {
  // The velmoria engine gets no native resume, even when the request carries one that names it.
  if (!request.resume || request.engine == AgentEngine::velmoria) return std::nullopt;
  // A resume that belongs to a different engine is dropped silently rather than reported, so the
  // caller goes on as if none had been sent.
  if (request.resume->engine != request.engine) return std::nullopt;
  return request.resume;
}

}  // namespace velmoria::agent

namespace velmoria {

namespace {
using agent::PriorHistoryEntry;

JsonResult<std::string> required_text(const Json& j, std::string_view key) {
  auto it = j.find(key);
  if (it == j.end()) return std::unexpected(JsonReadError{fmt::format("missing field `{}`", key)});
  auto text = JsonCodec<std::string>::read(*it);
  // The key goes in front of the inner message, so a wrong type can be traced to its field.
  if (!text) return std::unexpected(JsonReadError{fmt::format("field `{}`: {}", key, text.error().message)});
  return std::move(*text);
}
}  // namespace

JsonResult<PriorHistoryEntry> JsonCodec<PriorHistoryEntry>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "internally tagged enum PriorHistoryEntry"));
  const std::string kind = TRY(required_text(j, "kind"));
  PriorHistoryEntry out;
  // Only the fields of the chosen kind are looked at: an `answer` that also has a `tool` key is
  // accepted, and `out.tool` keeps its default.
  if (kind == "action") {
    out.kind = PriorHistoryEntry::Kind::action;
    out.tool = TRY(required_text(j, "tool"));
    out.input = TRY(required_text(j, "input"));
    out.observation = TRY(required_text(j, "observation"));
  } else if (kind == "answer") {
    out.kind = PriorHistoryEntry::Kind::answer;
    out.text = TRY(required_text(j, "text"));
  } else {
    return std::unexpected(
        JsonReadError{fmt::format("unknown variant `{}`, expected one of `action`, `answer`", kind)});
  }
  return out;
}

Json JsonCodec<PriorHistoryEntry>::write(const PriorHistoryEntry& entry) {
  Json out = Json::object();
  if (entry.kind == PriorHistoryEntry::Kind::action) {
    out["kind"] = "action";
    out["tool"] = entry.tool;
    out["input"] = entry.input;
    out["observation"] = entry.observation;
  } else {
    out["kind"] = "answer";
    out["text"] = entry.text;
  }
  return out;
}

}  // namespace velmoria

namespace velmoria::schema {

TypeDescription SchemaType<agent::PriorHistoryEntry>::describe(TypeRegistry& registry) {
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"PriorHistoryEntry", identity_value("PriorHistoryEntry", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "PriorHistoryEntry";
    inner.identity = id;
    inner.representation = EnumRepresentation::InternallyTagged;
    inner.tag = "kind";
    auto text = [&](std::string_view name, std::string_view docs) {
      return FieldDescription{name, docs, false, SchemaType<std::string>::describe(registry)};
    };
    VariantDescription action{"action", " A tool the AI teammate called in an earlier turn.",
                              VariantDescription::Data::Named, {}};
    action.fields = {text("tool", " The tool's name."), text("input", " The JSON input it was called with."),
                     text("observation", " What the tool returned, or a note that it is not carried.")};
    VariantDescription answer{"answer", " How an earlier turn ended.", VariantDescription::Data::Named, {}};
    answer.fields = {text("text", " The settled summary the member was shown.")};
    inner.variants = {std::move(action), std::move(answer)};
    return NamedTypeDescription{"PriorHistoryEntry", " One earlier turn of a work thread.", id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
