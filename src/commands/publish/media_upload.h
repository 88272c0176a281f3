// The one multipart upload of a media file: a single "file" part built in one buffer sized up
// front, so a picked video is read straight into the body that is sent.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/publish/publish_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::publish {

// Room kept past the expected file size, for reads that find the file's end (or its growth).
inline constexpr std::size_t kProbeBytes = 64 * 1024;

class MultipartBody {
 public:
  // A fresh boundary; the part's file name without quotes, backslashes and line breaks, at most
  // 200 characters, trimmed, "upload" when nothing is left. Room for `expected_bytes` of file.
  MultipartBody(std::string_view filename, std::string_view content_type, std::size_t expected_bytes);

  // Room for `n` more file bytes at the end of the body; file_written says how many were used.
  char* file_space(std::size_t n);
  void file_written(std::size_t used);

  const std::string& boundary() const { return boundary_; }
  const std::string& content_type() const { return content_type_; }
  std::size_t file_bytes() const { return file_bytes_; }
  // The finished body; the builder is spent.
  std::string finish() &&;

 private:
  std::string boundary_;
  std::string content_type_;
  std::string buffer_;
  std::size_t pending_ = 0;
  std::size_t file_bytes_ = 0;
};

// The part file name rule alone.
std::string part_file_name(std::string_view filename);

// POST /publish/media: 30 s to connect, 30 s without progress either way, and 30 s plus one second
// per 512 KiB for the whole upload; the receipt or the status sentence.
Expected<MediaAsset, IpcError> media_upload_call(std::string_view base_url, std::string_view bearer, MultipartBody body);

// The picked file's checks, its one bounded read and the upload.
Expected<MediaAsset, IpcError> upload_picked_video(const std::string& scope, const std::filesystem::path& path);

}  // namespace velmoria::commands::publish
