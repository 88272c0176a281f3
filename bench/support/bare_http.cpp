/*
 * Each call makes one HTTP exchange on a libcurl easy handle that is created and freed inside it,
 * so no connection carries over to the next. GET and POST share this road and differ only in
 * whether a body pointer is passed; the timed loop is built on the GET. A failed transfer comes
 * back as libcurl's error text, while an HTTP error status is an ordinary reply, left for the
 * caller or its check to judge.
 */
#include "bench/support/bare_http.h"

#include <curl/curl.h>

namespace velmoria::bench {
namespace {

// libcurl may deliver a body in several pieces, so each one is appended. Returning any other count
// than the bytes given would make it abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Expected<BareReply, std::string> exchange(const std::string& url, const std::vector<std::string>& header_lines,
                                          const std::string_view* post_body) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return std::unexpected(std::string("curl_easy_init failed"));
  curl_slist* headers = nullptr;
  for (const auto& line : header_lines) headers = curl_slist_append(headers, line.c_str());
  BareReply reply;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
  // libcurl keeps this pointer without copying, so the body must outlive the transfer. The
  // explicit size lets it hold zero bytes and go without a terminator.
  if (post_body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
  }
  const CURLcode code = curl_easy_perform(easy);
  // Has to come before the cleanup frees the handle; the status is 0 when no response arrived.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  return reply;
}

}  // namespace

std::string bearer_line(std::string_view bearer) { return "Authorization: Bearer " + std::string(bearer); }

Expected<BareReply, std::string> bare_get(const std::string& url, const std::vector<std::string>& header_lines) {
  return exchange(url, header_lines, nullptr);
}

Expected<BareReply, std::string> bare_post(const std::string& url, const std::vector<std::string>& header_lines,
                                           std::string_view body) {
  return exchange(url, header_lines, &body);
}

void bare_get_loop(benchmark::State& state, const std::string& url, const std::vector<std::string>& header_lines,
                   const ReplyCheck& check) {
  for (auto _ : state) {
    auto reply = bare_get(url, header_lines);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    if (check) {
      if (std::string why = check(*reply); !why.empty()) {
        state.SkipWithError(why.c_str());
        break;
      }
    }
    benchmark::DoNotOptimize(reply->body);
  }
}

}  // namespace velmoria::bench
