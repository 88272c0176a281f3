/*
 * Converts `LoginFlowResponse` to and from JSON and describes the same shape for the schema. The
 * `status` tag decides which other fields exist: the writer emits just those, the reader asks for
 * the same ones, and the schema lists them per variant. These places are kept in step by hand, so
 * a change to a status or its fields has to be made in each of them.
 */
#include "commands/claude_accounts/claude_account_views.h"

namespace velmoria {
namespace {

using commands::LoginFlowResponse;
using Status = LoginFlowResponse::Status;

// Serves both directions, value to name when writing and name to value when reading. The schema
// below spells the names again, so a renamed status must change there too.
constexpr std::array<std::pair<Status, std::string_view>, 6> kStatuses = {{
    {Status::pending, "pending"},
    {Status::retryable, "retryable"},
    {Status::linked, "linked"},
    {Status::linked_needs_attention, "linked_needs_attention"},
    {Status::failed, "failed"},
    {Status::cleanup_required, "cleanup_required"},
}};

// The final return is reached just for a value that is not in the table; a new status without an
// entry would go out as "pending".
std::string_view status_name(Status s) {
  for (const auto& [value, name] : kStatuses)
    if (value == s) return name;
  return "pending";
}

// Each code enum is written by its own codec, and the JSON does not say which enum it was; the
// reader works that out from the status. A code that was not set becomes null.
Json code_json(const LoginFlowResponse::Code& code) {
  return std::visit(
      [](const auto& c) -> Json {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, std::monostate>) return Json(nullptr);
        else return write_json(c);
      },
      code);
}

// `E` is chosen by the caller from the status. A code is therefore looked up in that status's own
// enum: "duplicate_account" belongs to `failed` and is no name of `LoginRetryableCode`. A missing
// key and a bad value give different errors, the second prefixed with the field name.
template <class E>
JsonResult<LoginFlowResponse::Code> read_code(const Json& j) {
  auto it = j.find("code");
  if (it == j.end()) return std::unexpected(JsonReadError{"missing field `code`"});
  auto code = JsonCodec<E>::read(*it);
  if (!code) return std::unexpected(JsonReadError{"field `code`: " + code.error().message});
  return LoginFlowResponse::Code(*code);
}

// A message of the wrong type is reported like a missing one. An empty string is accepted.
JsonResult<std::string> read_message(const Json& j) {
  auto it = j.find("message");
  if (it == j.end() || !it->is_string()) return std::unexpected(JsonReadError{"missing field `message`"});
  return it->get<std::string>();
}

}  // namespace

// Fields that do not belong to the status are left out, even when set on the struct. For example,
// `retryable(LoginRetryableCode::preparing)` becomes status "retryable", code "preparing" and
// retry_after_ms 2000, with no message or account key.
Json JsonCodec<LoginFlowResponse>::write(const LoginFlowResponse& v) {
  Json out = Json::object();
  out["status"] = std::string(status_name(v.status));
  switch (v.status) {
    case Status::pending: break;
    case Status::retryable:
      out["code"] = code_json(v.code);
      out["retry_after_ms"] = v.retry_after_ms;
      break;
    case Status::linked:
      out["account"] = v.account ? write_json(*v.account) : Json(nullptr);
      break;
    case Status::linked_needs_attention:
      out["code"] = code_json(v.code);
      out["message"] = v.message;
      out["account"] = v.account ? write_json(*v.account) : Json(nullptr);
      break;
    // These two share one shape when written, but the reader has to keep them apart because their
    // codes come from different enums.
    case Status::failed:
    case Status::cleanup_required:
      out["code"] = code_json(v.code);
      out["message"] = v.message;
      break;
  }
  return out;
}

// The tag is read first, since it decides which fields are required. Keys that the status does not
// use are ignored, so their members keep the defaults: a `message` sent with "pending" is not
// stored.
JsonResult<LoginFlowResponse> JsonCodec<LoginFlowResponse>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(JsonReadError{"expected struct LoginFlowResponse"});
  auto tag = j.find("status");
  if (tag == j.end() || !tag->is_string()) return std::unexpected(JsonReadError{"missing field `status`"});
  LoginFlowResponse out;
  bool known = false;
  for (const auto& [value, name] : kStatuses)
    if (name == tag->get<std::string>()) out.status = value, known = true;
  if (!known) return std::unexpected(JsonReadError{"unknown variant `" + tag->get<std::string>() + "`"});
  // A missing key and a null both give an empty optional without an error; each status below
  // decides whether that is acceptable. A view that is present but malformed is an error.
  auto account = [&]() -> JsonResult<std::optional<commands::ClaudeAccountView>> {
    auto it = j.find("account");
    if (it == j.end() || it->is_null()) return std::optional<commands::ClaudeAccountView>{};
    auto view = JsonCodec<commands::ClaudeAccountView>::read(*it);
    if (!view) return std::unexpected(view.error());
    return std::optional(std::move(*view));
  };
  switch (out.status) {
    case Status::pending: break;
    case Status::retryable: {
      out.code = TRY(read_code<commands::LoginRetryableCode>(j));
      auto it = j.find("retry_after_ms");
      // Only an unsigned integer passes: -1, 2000.5 or the string "2000" is refused with the same
      // error as a missing field.
      if (it == j.end() || !it->is_number_unsigned()) return std::unexpected(JsonReadError{"missing field `retry_after_ms`"});
      out.retry_after_ms = it->get<std::uint64_t>();
      break;
    }
    case Status::linked:
      out.account = TRY(account());
      // A linked answer has to carry its account, so the empty result that the helper allows is
      // refused here.
      if (!out.account) return std::unexpected(JsonReadError{"missing field `account`"});
      break;
    case Status::linked_needs_attention:
      out.code = TRY(read_code<commands::LoginAttentionCode>(j));
      out.message = TRY(read_message(j));
      // No such check here: the account is optional when attention is needed, because the view may
      // not be available.
      out.account = TRY(account());
      break;
    case Status::failed:
      out.code = TRY(read_code<commands::LoginFailureCode>(j));
      out.message = TRY(read_message(j));
      break;
    case Status::cleanup_required:
      out.code = TRY(read_code<commands::LoginCleanupCode>(j));
      out.message = TRY(read_message(j));
      break;
  }
  return out;
}

}  // namespace velmoria

namespace velmoria::schema {

TypeDescription SchemaType<commands::LoginFlowResponse>::describe(TypeRegistry& registry) {
  // The definition site is built once, on the first call, and is part of the type's identity
  // together with the name.
  static const std::string site = definition_site(std::source_location::current());
  const TypeIdentity id{"LoginFlowResponse", identity_value("LoginFlowResponse", site)};
  return register_named(registry, id, [&] {
    TypeDescription inner;
    inner.kind = TypeDescription::Kind::Enumeration;
    inner.name = "LoginFlowResponse";
    inner.identity = id;
    // Internally tagged means that "status" sits in the same object as the variant's fields, which
    // is the layout `write` produces.
    inner.representation = EnumRepresentation::InternallyTagged;
    inner.tag = "status";
    auto named = [](std::string_view name) { return VariantDescription{name, "", VariantDescription::Data::Named, {}}; };
    // The enum type cannot be deduced from an argument, so callers name it through `operator()`.
    // That gives each variant's `code` field its own set of values.
    auto code = [&]<class E>() {
      return FieldDescription{"code", "", false, SchemaType<E>::describe(registry)};
    };
    auto message = [&] { return FieldDescription{"message", "", false, SchemaType<std::string>::describe(registry)}; };
    // Pending has no fields besides the tag, so it is described without data.
    VariantDescription pending{"pending", "", VariantDescription::Data::None, {}};
    auto retryable = named("retryable");
    retryable.fields = {code.template operator()<commands::LoginRetryableCode>(),
                        FieldDescription{"retry_after_ms", "", false, SchemaType<std::uint64_t>::describe(registry)}};
    auto linked = named("linked");
    // The account is a plain view here and an optional one under `linked_needs_attention`,
    // matching what the reader accepts for each.
    linked.fields = {FieldDescription{"account", "", false, SchemaType<commands::ClaudeAccountView>::describe(registry)}};
    auto attention = named("linked_needs_attention");
    attention.fields = {
        code.template operator()<commands::LoginAttentionCode>(), message(),
        FieldDescription{"account", "", false,
                         SchemaType<std::optional<commands::ClaudeAccountView>>::describe(registry)}};
    auto failed = named("failed");
    failed.fields = {code.template operator()<commands::LoginFailureCode>(), message()};
    auto cleanup = named("cleanup_required");
    cleanup.fields = {code.template operator()<commands::LoginCleanupCode>(), message()};
    // Listed in the same order as `kStatuses`.
    inner.variants = {std::move(pending), std::move(retryable), std::move(linked),
                      std::move(attention), std::move(failed), std::move(cleanup)};
    return NamedTypeDescription{"LoginFlowResponse",
                                " One typed state machine shared by automatic polling and manual completion.\n"
                                " Expected customer outcomes stay inside this tagged response; only an\n"
                                " unexpected IPC/worker failure uses the outer `Result::Err`.",
                                id, site, std::move(inner)};
  });
}

}  // namespace velmoria::schema
