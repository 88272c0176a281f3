// The consent page: GET /consent?continue=<address>[&deny=<address>]. It approves at once by
// sending the browser on to `continue`; when a test scripted a refusal, to `deny` instead (or to
// `continue` with error=access_denied added when no deny address was given).
#include <httplib.h>

#include "outside_providers.h"
#include "standins/common/standin_server.h"

namespace velmoria::standin::idp {

void OutsideProviders::consent(const httplib::Request& req, httplib::Response& res) {
  std::string next = req.get_param_value("continue");
  if (!next.starts_with("http://") && !next.starts_with("https://") && !next.starts_with("velmoria-studio"))
    return reply_json(res, 400, Json{{"error", "invalid_request"}, {"error_description", "continue address required"}});
  bool deny = false;
  {
    std::lock_guard lock(mutex_);
    deny = std::exchange(deny_next_, false);
  }
  res.status = 302;
  if (!deny) return res.set_header("Location", next);
  std::string refused = req.get_param_value("deny");
  if (refused.empty()) refused = next + (next.find('?') == std::string::npos ? "?" : "&") + "error=access_denied";
  res.set_header("Location", refused);
}

void OutsideProviders::deny_next_consent() {
  std::lock_guard lock(mutex_);
  deny_next_ = true;
}

}  // namespace velmoria::standin::idp
