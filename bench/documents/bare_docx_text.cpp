// The floor of a Word-document reader: the document's bytes from standard input opened as a ZIP
// archive in memory (libzip), its main part parsed (pugixml), each paragraph's text runs joined into
// one line, and the lines written in one write. No styles, tables, lists, limits or checks: what
// any reader of the format must do at the least, over the same two libraries as ours.
#include <unistd.h>
#include <zip.h>

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace {

void text_of(const pugi::xml_node& node, std::string& out) {
  for (auto child : node.children()) {
    std::string_view name = child.name();
    if (name == "w:t") {
      out += child.text().get();
    } else if (name == "w:p") {
      text_of(child, out);
      out += "\n\n";
    } else {
      text_of(child, out);
    }
  }
}

}  // namespace

int main() {
  std::string input;
  char buffer[65536];
  for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) input.append(buffer, static_cast<std::size_t>(n));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(input.data(), input.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) return 2;
  zip_stat_t stat;
  zip_file_t* part = zip_stat(archive, "word/document.xml", 0, &stat) == 0 ? zip_fopen(archive, "word/document.xml", 0) : nullptr;
  if (!part) return 2;
  std::string xml(stat.size, '\0');
  if (zip_fread(part, xml.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) return 2;
  zip_fclose(part);
  zip_close(archive);
  pugi::xml_document document;
  if (!document.load_buffer_inplace(xml.data(), xml.size())) return 2;
  std::string out;
  text_of(document, out);
  for (std::size_t done = 0; done < out.size();) {
    auto n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) return 2;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}
