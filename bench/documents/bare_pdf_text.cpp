// The floor of a PDF reader: the document's bytes from standard input loaded with poppler, each
// page's text taken as poppler gives it, and the pages written in one write. No paragraphs,
// escaping, limits or checks: what any reader of the format over poppler must do at the least.
#include <unistd.h>

#include <memory>
#include <poppler-document.h>
#include <poppler-page.h>
#include <string>
#include <vector>

int main() {
  std::vector<char> input;
  char buffer[65536];
  for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) input.insert(input.end(), buffer, buffer + n);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(input.data(), static_cast<int>(input.size())));
  if (!doc) return 2;
  std::string out;
  for (int i = 0, pages = doc->pages(); i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    auto utf8 = page->text().to_utf8();
    out.append(utf8.begin(), utf8.end());
    out += "\n\n";
  }
  for (std::size_t done = 0; done < out.size();) {
    auto n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) return 2;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}
