/*
 * Builds a multipart body around one file and posts it. The constructor writes the part's head,
 * pairs of file_space and file_written append the file, and finish() closes the body and gives it
 * away. media_upload_call then sends it once and passes the status and text to parse_media_asset.
 */
#include "commands/publish/media_upload.h"

#include "commands/marketing/marketing_frame.h"
#include "commands/publish/publish_frame.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "core/text/uuid.h"
#include "runtime/client.h"
#include "runtime/http.h"

namespace velmoria::commands::publish {

namespace {

constexpr std::string_view kCrlf = "\r\n";
// Divides the file size into extra seconds, rounding down: 104,857,600 bytes add 200 seconds to
// the base limit, and a file under 512 KiB adds none.
constexpr std::size_t kBytesPerSecond = 512 * 1024;

// Without its hyphens a UUID gives 32 digits, so the boundary is 58 characters long, within the 70
// that multipart allows.
std::string fresh_boundary() {
  std::string hex;
  for (char c : text::uuid_v4())
    if (c != '-') hex += c;
  return "----VelmoriaStudioBoundary" + hex;
}

}  // namespace

std::string part_file_name(std::string_view filename) {
  std::string kept;
  for (char c : filename)
    if (c != '"' && c != '\\' && c != '\r' && c != '\n') kept += c;
  // The cut counts characters, not bytes, and comes before the trim, so a space left at the end by
  // the cut goes too.
  std::string cut(text::utf8_prefix_chars(kept, 200));
  std::string name(text::trim_unicode_whitespace(cut));
  return name.empty() ? std::string("upload") : name;
}

MultipartBody::MultipartBody(std::string_view filename, std::string_view content_type, std::size_t expected_bytes)
    : boundary_(fresh_boundary()), content_type_(content_type) {
  // The head, the file, the closing line, and kProbeBytes for the read that finds the end.
  buffer_.reserve(expected_bytes + 256 + 2 * boundary_.size() + kProbeBytes);
  buffer_ += "--";
  buffer_ += boundary_;
  buffer_ += kCrlf;
  buffer_ += "Content-Disposition: form-data; name=\"file\"; filename=\"";
  buffer_ += part_file_name(filename);
  buffer_ += "\"";
  buffer_ += kCrlf;
  buffer_ += "Content-Type: ";
  buffer_ += content_type_;
  buffer_ += kCrlf;
  buffer_ += kCrlf;
}

// The resize may move the buffer, so the pointer holds only until the body is next changed.
char* MultipartBody::file_space(std::size_t n) {
  pending_ = buffer_.size();
  buffer_.resize(pending_ + n);
  return buffer_.data() + pending_;
}

// Drops the unused tail: 65,536 bytes asked for and 100 read leave 100. Pass 0 after an
// interrupted read; `used` must not exceed the space asked for.
void MultipartBody::file_written(std::size_t used) {
  buffer_.resize(pending_ + used);
  file_bytes_ += used;
}

std::string MultipartBody::finish() && {
  // This line break belongs to the closing boundary, not to the file.
  buffer_ += kCrlf;
  buffer_ += "--";
  buffer_ += boundary_;
  buffer_ += "--";
  buffer_ += kCrlf;
  return std::move(buffer_);
}

Expected<MediaAsset, IpcError> media_upload_call(std::string_view base_url, std::string_view bearer, MultipartBody body) {
  std::string url(base_url);
  while (url.ends_with('/')) url.pop_back();
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = url + "/publish/media";
  request.connect_timeout = kPublishCallLimit;
  request.idle_timeout = kPublishCallLimit;
  // A whole limit of 30 seconds fails a 100 MiB upload below about 28 Mbit/s: the body's size
  // buys its own time, and the idle limit catches a stalled one.
  request.timeout = kPublishCallLimit + std::chrono::seconds(body.file_bytes() / kBytesPerSecond);
  request.body_limit = marketing::kReplyCap;
  request.keep_partial = true;
  std::string authorization = "Bearer " + std::string(bearer);
  request.set_header(runtime::kAuthorizationHeader, authorization);
  runtime::wipe(authorization);
  request.set_header("Content-Type", "multipart/form-data; boundary=" + body.boundary());
  // The builder is spent here, so its size and boundary are read above.
  request.body = std::move(body).finish();
  auto answered = marketing::send_once(request);
  if (!answered) return std::unexpected(IpcError::runtime("could not reach your brain: " + clamp(answered.error())));
  runtime::HttpResponse response = std::move(*answered);
  std::string text;
  // A cut, broken or non-UTF-8 reply leaves the text empty, and the status alone goes on to the
  // parser.
  if (!response.body_cut && !response.broken && text::is_valid_utf8(response.body)) text = std::move(response.body);
  if (response.status != 201) text = marketing::replace_bearer(text, bearer, "[redacted bearer]");
  return parse_media_asset(response.status, text);
}

}  // namespace velmoria::commands::publish
