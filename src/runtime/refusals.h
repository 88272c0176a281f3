// Turning the runtime's refusals into something the member can act on. Refusals are recognised by
// exact "detail" texts agreed with the runtime: a text that differs in any byte is not recognised
// and falls through to the generic status error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ipc/ipc_error.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"

namespace velmoria::runtime {

// Bodies longer than this are never classified.
inline constexpr std::size_t kMaxClassifiedBody = 16384;
// A Status detail keeps at most this many characters.
inline constexpr std::size_t kMaxDetailChars = 400;
// The member action the runtime asks for on a personal-plane refusal.
inline constexpr std::string_view kPersonalAccessHeader = "X-Velmoria-Personal-Access";

enum class RefusalRoute { General = 0, ScopeSummary = 1, TenantBoundBody = 2 };

// A failed call as a RuntimeError: transport failures become Http; refusals become PersonalAccess
// when the personal plane refused, else Status with the runtime's own detail (or the status code).
RuntimeError translate_ureq_error(HttpError error);

// A recognised personal-plane refusal, or the reply's body text for the caller to go on with.
std::variant<PersonalAccessFailure, std::string> read_personal_access_error(std::uint16_t status,
                                                                            const HttpResponse& reply);

// The body's only "detail", when it is exactly one JSON object naming "detail" once with a text.
std::optional<std::string> bare_detail(std::string_view body);

// The refusal says this scope's stored bearer must be renewed.
bool scope_bearer_reconnect(std::uint16_t status, std::string_view body, RefusalRoute route);

// The refusal says the member's access to the scope itself has ended.
bool scope_bearer_access_ended(std::uint16_t status, std::string_view body);

// A body that is a page of markup (an HTML page, as a proxy or a gateway answers in the runtime's
// stead: its first bytes past white space are "<!doctype" or "<html") holds no words of the
// runtime's own: a refusal reads it as no detail at all. Other text that starts with "<" is the
// runtime's and is quoted.
bool is_markup_page(std::string_view body);
// The same, or a reply labelled "text/html" whatever its first bytes.
bool is_markup_page(const std::vector<HttpHeader>& headers, std::string_view body);

// The body of a refusal as its readers quote it: the body itself, or empty for a page of markup.
std::string_view quotable_body(std::string_view body);

// The body as text: empty when it is not valid UTF-8 or is a page of markup, as an unreadable
// body is treated.
std::string body_text(const HttpResponse& reply);

}  // namespace velmoria::runtime
