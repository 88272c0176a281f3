/*
 * Parses the built-in template text and looks up members in it. The functions without a template
 * argument parse the built-in text again and pass it on to those that take one.
 */
#include "router_invoke/call_processor/prompt_template.h"

#include "router_invoke/call_processor/scalars.h"

namespace velmoria::calls {

std::optional<runtime::WireValue> read_prompt_template(std::string_view text) {
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

std::optional<runtime::WireValue> prompt_template() { return read_prompt_template(embedded_prompt_template()); }

// The result points into templ, so templ must outlive it.
const runtime::WireValue* template_member(const runtime::WireValue& templ, std::string_view name) {
  const runtime::WireValue* found = nullptr;
  for (const auto& member : templ.members)
    if (member.name == name) found = &member.value;
  return found;
}

std::optional<std::string> prompt_version(const runtime::WireValue& templ) {
  const auto* version = template_member(templ, "version");
  if (version == nullptr || !version->is_string()) return std::nullopt;
  // Returned as a copy, because the overload below reads from a template that ends with its own
  // call.
  return version->text;
}

std::optional<std::string> prompt_version() {
  auto templ = prompt_template();
  if (!templ) return std::nullopt;
  return prompt_version(*templ);
}

bool valid_prompt_version(std::string_view version) {
  // Counted in scalars, so 64 two-byte letters, 128 bytes in all, still pass.
  return !version.empty() && scalar_count(version) <= 64;
}

}  // namespace velmoria::calls
