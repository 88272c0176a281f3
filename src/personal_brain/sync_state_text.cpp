#include "personal_brain/sync_state_text.h"

#include "core/json_scan.h"

namespace velmoria::personal_brain {

namespace {

bool read_text(json_scan::Scanner& scan, std::string& out) {
  scan.skip_space();
  return scan.read_string(out);
}

bool read_mark(json_scan::Scanner& scan, NoteMark& mark, std::string& name) {
  scan.skip_space();
  if (scan.consume('[')) {
    if (!scan.read_count(mark.size) || !scan.expect(',') || !scan.read_count(mark.mtime) || !scan.expect(',') ||
        !read_text(scan, mark.sha256))
      return false;
    return scan.expect(']');
  }
  if (!scan.consume('{')) return false;
  bool size = false, mtime = false, sha = false;
  scan.skip_space();
  if (!scan.consume('}')) {
    do {
      if (!read_text(scan, name) || !scan.expect(':')) return false;
      // A repeated member keeps its last value, as in the document.
      if (name == "size") size = true;
      else if (name == "mtime") mtime = true;
      else if (name == "sha256") sha = true;
      else return false;
      if (!(name == "size" ? scan.read_count(mark.size)
                           : name == "mtime" ? scan.read_count(mark.mtime) : read_text(scan, mark.sha256)))
        return false;
    } while (scan.expect(','));
    if (!scan.consume('}')) return false;
  }
  return size && mtime && sha;
}

}  // namespace

std::optional<SyncState> read_state_directly(std::string_view text) {
  // NUL bytes are refused before the document's parser sees the text; leave them to it.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  json_scan::Scanner scan(text);
  if (!scan.expect('{')) return std::nullopt;
  SyncState state;
  // A mark takes about a hundred bytes of the file: room for all of them up front.
  state.reserve(text.size() / 96 + 1);
  std::string path, name;
  scan.skip_space();
  if (!scan.consume('}')) {
    do {
      if (!read_text(scan, path) || !scan.expect(':')) return std::nullopt;
      NoteMark mark;
      if (!read_mark(scan, mark, name)) return std::nullopt;
      state.insert_or_assign(path, std::move(mark));
    } while (scan.expect(','));
    if (!scan.consume('}')) return std::nullopt;
  }
  scan.skip_space();
  if (!scan.at_end()) return std::nullopt;
  return state;
}

}  // namespace velmoria::personal_brain
