/*
 * Sends one calendar GET and sorts what comes back into a CalendarOutcome. The status is judged
 * before size and encoding, so an over-long 404 is still a Refused, not an Unreadable. Callers put
 * query_value output in the URL first, since calendar_get sends the URL as given.
 */
#include "commands/brief/brief_call.h"

#include "core/text/url_encode.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands::brief {

CalendarOutcome calendar_get(const std::string& url, std::string_view bearer, const std::optional<std::string>& credential) {
  auto request = home::home_request("GET", url, bearer);
  if (credential) request.set_header(runtime::kPersonalCredentialHeader, *credential);
  auto reply = home::exchange(request);
  if (!reply) return CallFailed{std::move(reply).error()};
  if (reply->status >= 400) {
    Refused refused;
    runtime::HttpResponse refusal;
    refusal.status = reply->status;
    refusal.headers = reply->headers;
    refusal.body = reply->text();
    auto read = runtime::read_personal_access_error(reply->status, refusal);
    if (auto* failure = std::get_if<PersonalAccessFailure>(&read)) refused.personal_access = *failure;
    refused.quoted = home::quoted_refusal(*reply);
    refused.text = reply->text();
    // Moved last, because the personal-access check, the quoted form and the plain text all read
    // the reply first.
    refused.reply = std::move(*reply);
    return refused;
  }
  if (reply->over_cap) return Unreadable{"the reply is longer than allowed"};
  if (!text::is_valid_utf8(reply->body)) return Unreadable{"stream did not contain valid UTF-8"};
  return std::move(reply->body);
}

std::string query_value(std::string_view value) { return text::percent_encode(value); }

}  // namespace velmoria::commands::brief
