#include "app/typescript_client.h"

#include "ipc/command_table.h"

#include <fmt/format.h>

namespace velmoria {
using namespace schema;
namespace {

std::string camel(std::string_view snake) { return lower_camel_key(snake); }

bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!(c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string key(std::string_view name) { return is_identifier(name) ? std::string(name) : quoted(name); }

std::string render(const TypeDescription& t);

std::string render_fields(const std::vector<FieldDescription>& fields) {
  std::string out = "{ ";
  for (const auto& f : fields) out += fmt::format("{}{}: {}; ", key(f.name), f.optional ? "?" : "", render(f.type));
  return out + "}";
}

std::string render_variant(const VariantDescription& v, const TypeDescription& e) {
  using D = VariantDescription::Data;
  switch (e.representation) {
    case EnumRepresentation::External:
      if (v.data == D::None) return quoted(v.name);
      if (v.data == D::Positional) return fmt::format("{{ {}: {} }}", key(v.name), render(v.fields.at(0).type));
      return fmt::format("{{ {}: {} }}", key(v.name), render_fields(v.fields));
    case EnumRepresentation::InternallyTagged: {
      std::string out = fmt::format("{{ {}: {}; ", key(e.tag), quoted(v.name));
      for (const auto& f : v.fields) out += fmt::format("{}{}: {}; ", key(f.name), f.optional ? "?" : "", render(f.type));
      return out + "}";
    }
    case EnumRepresentation::Untagged:
      if (v.data == D::None) return "null";
      if (v.data == D::Positional) return render(v.fields.at(0).type);
      return render_fields(v.fields);
  }
  return "never";
}

std::string render(const TypeDescription& t) {
  using K = TypeDescription::Kind;
  switch (t.kind) {
    case K::Primitive:
      if (t.primitive == Primitive::String) return "string";
      if (t.primitive == Primitive::Bool) return "boolean";
      return "number";
    case K::Nullable: return render(t.elements.at(0)) + " | null";
    case K::List: {
      auto inner = render(t.elements.at(0));
      return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    }
    case K::Map: return fmt::format("{{ [key: string]: {} }}", render(t.elements.at(1)));
    case K::Tuple: return "null";
    case K::Record: return render_fields(t.fields);
    case K::Enumeration: {
      std::vector<std::string> parts;
      for (const auto& v : t.variants) {
        auto part = render_variant(v, t);
        if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(std::move(part));
      }
      std::string out;
      for (const auto& p : parts) out += (out.empty() ? "" : " | ") + p;
      return out.empty() ? "never" : out;
    }
    case K::Reference: return std::string(t.name);
  }
  return "unknown";
}

std::string doc_comment(std::string_view docs, std::string_view indent) {
  if (docs.empty()) return "";
  std::string out = fmt::format("{}/**\n", indent);
  std::size_t start = 0;
  while (start <= docs.size()) {
    auto end = docs.find('\n', start);
    auto line = docs.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string text(line);
    for (std::size_t p; (p = text.find("*/")) != std::string::npos;) text.replace(p, 2, "*\\/");
    out += fmt::format("{} *{}\n", indent, text);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out + fmt::format("{} */\n", indent);
}

std::string render_command(const CommandDescription& c) {
  std::string params, object;
  for (const auto& [name, type] : c.arguments) {
    auto k = camel(name);
    params += fmt::format("{}{}: {}", params.empty() ? "" : ", ", k, render(type));
    object += fmt::format("{}{}", object.empty() ? "" : ", ", k);
  }
  std::string call = c.arguments.empty() ? fmt::format("invoke({})", quoted(c.name))
                                         : fmt::format("invoke({}, {{ {} }})", quoted(c.name), object);
  std::string out = doc_comment(c.docs, "  ");
  if (!c.result) {
    out += fmt::format("  async {}({}): Promise<null> {{\n    await {};\n    return null;\n  }},\n", camel(c.name), params, call);
  } else if (c.result->form == ResultDescription::Form::Bare) {
    out += fmt::format("  async {}({}): Promise<{}> {{\n    return (await {}) as {};\n  }},\n", camel(c.name), params,
                       render(c.result->ok), call, render(c.result->ok));
  } else {
    out += fmt::format("  async {}({}): Promise<Result<{}, {}>> {{\n    return settle({});\n  }},\n", camel(c.name), params,
                       render(c.result->ok), render(c.result->error), call);
  }
  return out;
}

}  // namespace

std::string render_typescript_client(const std::vector<CommandDescription>& commands, const TypeRegistry& types) {
  std::string out =
      "// Generated from the back end's command registry by velmoria-bindgen. Do not edit by hand:\n"
      "// run `cmake --build <build folder> --target bindings` after changing a command or record.\n"
      "/* eslint-disable */\n"
      "import { invoke } from \"../bridge\";\n\n"
      "export type Result<T, E> = { status: \"ok\"; data: T } | { status: \"error\"; error: E };\n\n"
      "// A rejection that is the back end's error value becomes an error result; a script error (a\n"
      "// fault of the bridge itself) is thrown on unchanged.\n"
      "async function settle<T, E>(call: Promise<unknown>): Promise<Result<T, E>> {\n"
      "  try {\n"
      "    return { status: \"ok\", data: (await call) as T };\n"
      "  } catch (e) {\n"
      "    if (e instanceof Error) throw e;\n"
      "    return { status: \"error\", error: e as E };\n"
      "  }\n"
      "}\n\n"
      "export const commands = {\n";
  for (const auto& c : commands) out += render_command(c);
  out += "};\n";
  for (const auto* t : types.definitions()) {
    out += "\n" + doc_comment(t->docs, "");
    out += fmt::format("export type {} = {};\n", t->name, render(t->inner));
  }
  return out;
}

}  // namespace velmoria
