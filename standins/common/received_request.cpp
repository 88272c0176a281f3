/*
 * Copies an incoming httplib request into a value of its own, which can outlive the handler, and
 * answers header lookups and a JSON form from that copy.
 */
#include "received_request.h"

#include <algorithm>

#include <httplib.h>

#include "core/text/base64.h"
#include "core/text/unicode_text.h"

namespace velmoria::standin {

namespace {

// Headers the HTTP library adds to a request itself; they were never sent.
bool added_by_server(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

ReceivedRequest ReceivedRequest::of(const httplib::Request& req) {
  ReceivedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  for (const auto& [name, value] : req.headers)
    if (!added_by_server(name)) r.headers.emplace_back(name, value);
  r.body = req.body;
  r.remote_port = static_cast<std::uint16_t>(req.remote_port);
  return r;
}

// A header sent with no value answers an empty string; nullopt means it was not sent.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (text::ascii_iequals(n, name)) return v;
  return std::nullopt;
}

std::size_t ReceivedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return text::ascii_iequals(h.first, name); }));
}

Json ReceivedRequest::to_json() const {
  // An array of pairs, because an object would keep only one value for a repeated name.
  Json h = Json::array();
  for (const auto& [n, v] : headers) h.push_back(Json::array({n, v}));
  Json out = Json::object();
  out["method"] = method;
  out["path"] = path;
  out["target"] = target;
  out["headers"] = std::move(h);
  // The body may hold any bytes, while a JSON string has to be valid UTF-8.
  out["body"] = text::base64_encode(body);
  return out;
}

}  // namespace velmoria::standin
