// Media for posts: images uploaded from base64 the interface sends, videos picked and read by the
// back end itself so a path never crosses from the interface and a large file never becomes base64.
// Every local refusal comes before the audit row and before any request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/marketing/marketing_frame.h"
#include "commands/publish/media_upload.h"
#include "commands/publish/publish_commands.h"
#include "commands/publish/publish_frame.h"
#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "platform/dialogs.h"

namespace velmoria::commands::publish {

namespace {

constexpr std::string_view kMp4 = "video/mp4";
constexpr std::uint64_t kVideoLimit = 104'857'600;
constexpr std::uint64_t kImageLimit = 8'388'608;

IpcError refusal(std::string_view sentence) { return IpcError::sentence(IpcError::Kind::Runtime, std::string(sentence)); }

std::uint64_t limit_of(std::string_view content_type) { return content_type == kMp4 ? kVideoLimit : kImageLimit; }

IpcError too_large(std::string_view content_type) {
  return content_type == kMp4 ? refusal("that video is too large. Videos go up to 100 MB")
                              : refusal("that image is too large. Images go up to 8 MB");
}

// The audit row, then the bearer, then the one upload of the prepared body.
Expected<MediaAsset, IpcError> audited_upload(const std::string& scope, MultipartBody body) {
  const std::string base = TRY(publish_base_url());
  Json detail = Json::object();
  detail["bytes"] = body.file_bytes();
  detail["content_type"] = body.content_type();
  detail["operation"] = "media_upload";
  TRY_VOID(audit_publish(audit::ActionType::MarketingPublishMediaUpload, scope, detail));
  return marketing::with_marketing_bearer(scope, [&](const std::string& bearer) -> Expected<MediaAsset, IpcError> {
    return media_upload_call(base, bearer, std::move(body));
  });
}

// Closes the descriptor when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool is_mp4_name(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() != 4 || !text::is_valid_utf8(extension)) return false;
  std::string lower;
  for (char c : extension.substr(1)) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "mp4";
}

}  // namespace

Expected<MediaAsset, IpcError> upload_picked_video(const std::string& scope, const std::filesystem::path& path) {
  if (!is_mp4_name(path)) return std::unexpected(refusal("only an .mp4 video can be posted. Convert it first"));
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return std::unexpected(refusal("that file is unavailable"));
  // A folder, a FIFO or a device is refused before it is opened.
  if (!S_ISREG(before.st_mode)) return std::unexpected(refusal("pick a file, not a folder"));
  if (static_cast<std::uint64_t>(before.st_size) > kVideoLimit) return std::unexpected(too_large(kMp4));
  // Opened once, without blocking should the name now lead to a FIFO; what is read is that
  // descriptor's file, checked again.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(refusal("that file could not be read"));
  struct stat opened {};
  if (::fstat(file.fd, &opened) != 0) return std::unexpected(refusal("that file is unavailable"));
  if (!S_ISREG(opened.st_mode)) return std::unexpected(refusal("pick a file, not a folder"));
  if (static_cast<std::uint64_t>(opened.st_size) > kVideoLimit) return std::unexpected(too_large(kMp4));
  const std::string name = path.filename().string();
  MultipartBody body(text::is_valid_utf8(name) ? name : std::string("video.mp4"), kMp4,
                     static_cast<std::size_t>(opened.st_size));
  // At most one byte past the limit: a file that grew since its size was read is refused, never
  // read on without a bound.
  std::uint64_t total = 0;
  while (total <= kVideoLimit) {
    const std::uint64_t expected = static_cast<std::uint64_t>(opened.st_size);
    const std::uint64_t step = total < expected ? std::min<std::uint64_t>(expected - total, 1u << 20) : kProbeBytes;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kVideoLimit + 1 - total, step));
    char* into = body.file_space(want);
    const ssize_t got = ::read(file.fd, into, want);
    if (got < 0) {
      if (errno == EINTR) {
        body.file_written(0);
        continue;
      }
      return std::unexpected(refusal("that file could not be read"));
    }
    body.file_written(static_cast<std::size_t>(got));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  if (total > kVideoLimit) return std::unexpected(too_large(kMp4));
  if (total == 0) return std::unexpected(refusal("that file is empty"));
  return audited_upload(scope, std::move(body));
}

Answer<MediaAsset> marketing_publish_media_upload(std::string tenant_id, std::string filename, std::string content_type,
                                                  std::string bytes_b64) {
  using R = Expected<MediaAsset, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return Answer<MediaAsset>::ready(std::unexpected(scope.error()));
  if (content_type != "image/jpeg" && content_type != "image/png" && content_type != kMp4)
    return Answer<MediaAsset>::ready(std::unexpected(
        refusal("that file type cannot be posted. Use a JPEG or a PNG image, or an mp4 video")));
  return run_blocking("marketing publish media upload", [scope = std::move(*scope), filename = std::move(filename),
                                                         content_type = std::move(content_type),
                                                         encoded = std::move(bytes_b64)]() -> R {
    auto bytes = text::base64_decode(encoded, text::Base64Mode::strict);
    if (!bytes) return std::unexpected(refusal("that file could not be read"));
    if (bytes->empty()) return std::unexpected(refusal("that file is empty"));
    if (bytes->size() > limit_of(content_type)) return std::unexpected(too_large(content_type));
    MultipartBody body(filename, content_type, bytes->size());
    std::copy(bytes->begin(), bytes->end(), body.file_space(bytes->size()));
    body.file_written(bytes->size());
    return audited_upload(scope, std::move(body));
  });
}

Answer<std::optional<MediaAsset>> marketing_publish_media_pick_video(std::string tenant_id, AppHandle& app) {
  using R = Expected<std::optional<MediaAsset>, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return Answer<std::optional<MediaAsset>>::ready(std::unexpected(scope.error()));
  Dialogs* dialogs = app.state<Dialogs>();
  if (!dialogs) return Answer<std::optional<MediaAsset>>::ready(std::unexpected(refusal("that file is unavailable")));
  // The picker answers on the window's thread; the reading and sending go to a blocking worker,
  // and no worker waits while the member chooses.
  return Answer<std::optional<MediaAsset>>([dialogs, scope = std::move(*scope)](Pools& pools, auto done) mutable {
    auto finish = std::make_shared<typename Answer<std::optional<MediaAsset>>::Completion>(std::move(done));
    dialogs->pick_file(
        "Choose a video", {Dialogs::FileFilter{"Video", {"mp4"}}},
        [&pools, scope = std::move(scope), finish](Dialogs::FileChoice choice) mutable {
          if (!choice.chosen) return (*finish)(std::optional<MediaAsset>());
          if (!choice.local) return (*finish)(std::unexpected(refusal("that file is unavailable")));
          auto job = run_blocking("marketing publish pick video", [scope, path = *choice.local]() -> R {
            return std::optional<MediaAsset>(TRY(upload_picked_video(scope, path)));
          });
          std::move(job).start(pools, [finish](R result) { (*finish)(std::move(result)); });
        });
  });
}

}  // namespace velmoria::commands::publish
