// A model's reply as the answer view shows it to the member: Markdown read by md4c (CommonMark with
// GitHub's extensions), what the view shows as code left out, the rest as its words. The view
// shows inline HTML as text in its sentence and an HTML block as a code block; so an element's
// content is words wherever it stands, and only fences, indented blocks, code spans and HTML blocks
// are code. The checks of a final answer read this text, never the reply's raw bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::agent::shown_text {

// How an HTML block is read. The view shows one as code; a block opened by a tag HTML does not
// know (<tool_call>, <read_file>) is a model's call markup all the same, so it is always read.
// `read` reads HTML elements' blocks too: the tags an unreadable reply wrote stand for what they
// stand for wherever they are.
enum class HtmlBlocks : std::uint8_t { code, read };

// A reply as the view shows it, and the code in it that is no example: what the calls' readings
// look at besides the words.
struct Reading {
  // The words the view shows: emphasis marks, escapes and link destinations gone, entities
  // decoded, code blanked (one space a stretch, a line break a block), then fold_shown applied.
  // Each block ends with a line break; a quote begins with one ">", as its bar. A footnote's
  // definition is words, printed where it stands, as the view prints it under the answer.
  std::string words;
  // The code blocks the model neither fenced nor introduced (the words before them do not end with
  // a colon, as "Example:" does): an indented block (four spaces or a tab) and an HTML block the
  // view shows as code (a comment, a <p> or <br> line before the markup), as written.
  std::vector<std::string> unfenced_code;
  // Code that is a call by where it stands: a fence tagged tool_code, and a code span or fence
  // right after an "Action:" that opens a line.
  std::vector<std::string> call_code;
  // Stop was pressed while the reply was read (StopScope): the reading was abandoned and its parts
  // are empty.
  bool stopped = false;
};

// While one lives on a thread, the readings made there ask `stopped` as they go and give up once it
// answers true. Its own scope, not the call-cancel one: a reading's Stop must not end the program
// that checks md4c before it is first loaded. Scopes nest; `stopped` must outlive the scope.
class StopScope {
 public:
  explicit StopScope(const std::function<bool()>& stopped);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

  // Whether this thread is inside a scope whose check can say stop.
  static bool watched();

 private:
  const std::function<bool()>* outer_;
};

// The whole reading, linear in the reply's size: permissive autolinks (www., bare addresses,
// e-mails) are not looked for, since a link's text is shown as written and md4c reads them in
// quadratic time on one long paragraph. md4c has no cancel and analyses a whole document before
// its first callback, so a reply over 1 MiB is read in pieces cut at line starts (at a blank line
// when one is near; a fence or long HTML block cut through is reopened in the next piece). Inside
// a StopScope its check is asked before each piece and every 64 KiB read, so a Stop ends a
// reading of any size within a moment.
Reading read(std::string_view reply, HtmlBlocks blocks = HtmlBlocks::code);

// read(reply).words.
std::string shown(std::string_view reply, HtmlBlocks blocks = HtmlBlocks::code);

// Characters as the member reads them: HTML entities decoded (named punctuation and numeric), full-
// and half-width forms folded to their plain ones (U+FF01..U+FF5E to ASCII, the ideographic space
// to a space, half-width bars), invisible marks dropped. What stays is as written.
std::string fold_shown(std::string_view text, bool entities = true);

}  // namespace velmoria::agent::shown_text
