#include "core/text/redact/shell_words.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/text/redact/char_kinds.h"
#include "core/text/redact/kept_shapes.h"
#include "core/text/redact/value_ends.h"

namespace velmoria::text::redaction {

namespace {

// A command's words are read at most this far, each word at most a tenth of it: a command that
// runs on is read from there as text again, so every byte is read a bounded number of times.
constexpr std::size_t kLongestCommand = 16 * 1024;
constexpr std::size_t kLongestWord = 4 * 1024;
constexpr std::size_t kMostWords = 256;
// A printf's format is written again for each group of arguments it has conversions for; what it
// writes is read up to the command's own length again.
constexpr std::size_t kWrittenPerCommandByte = 1;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_word_char(char c) { return class_of(c) != CharClass::other || c == '_'; }
// Where a command may start: the text's start, after a blank, a line break or an operator.
bool opens_a_command(std::string_view text, std::size_t at) {
  return at == 0 || std::string_view(" \t\n\r;|&(`").find(text[at - 1]) != std::string_view::npos;
}
// Where a program's name may stand: where a command starts, or after the quote of a string that
// holds the command (a JSON document's "command": "sed -i …").
bool opens_a_program(std::string_view text, std::size_t at) {
  return opens_a_command(text, at) || text[at - 1] == '"' || text[at - 1] == '\'';
}

// A byte of a view and the stretch of the given text it stands for.
struct Piece {
  char c;
  Span from;
};

void append(Tracked& out, char c, Span from) {
  out.text += c;
  out.origin.push_back(from);
}

// What the shell makes of a word: its quotes taken away, an escape outside single quotes undone
// (inside $'…' and single quotes the escapes stay, for printf and echo -e to read).
std::vector<Piece> unquoted(std::string_view text, Span word) {
  std::vector<Piece> out;
  for (std::size_t i = word.begin; i < word.end;) {
    const char c = text[i];
    if (c == '\'' || (c == '$' && i + 1 < word.end && text[i + 1] == '\'')) {
      const bool ansi = c == '$';
      std::size_t j = i + (ansi ? 2 : 1);
      for (; j < word.end && text[j] != '\''; ++j) {
        if (ansi && text[j] == '\\' && j + 1 < word.end) {
          out.push_back({text[j], {j, j + 1}});
          ++j;
        }
        out.push_back({text[j], {j, j + 1}});
      }
      i = j + 1;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < word.end && text[j] != '"'; ++j) {
        if (text[j] == '\\' && j + 1 < word.end && std::string_view("\"\\$`").find(text[j + 1]) != std::string_view::npos)
          ++j;
        out.push_back({text[j], {j, j + 1}});
      }
      i = j + 1;
    } else if (c == '\\' && i + 1 < word.end) {
      out.push_back({text[i + 1], {i + 1, i + 2}});
      i += 2;
    } else {
      out.push_back({c, {i, i + 1}});
      ++i;
    }
  }
  return out;
}

// The words of the command whose program's name ends at `at`, up to the command's end (a line
// break, an operator, a comment); a redirection and its target are no words of it. `end` is where
// the reading stopped.
struct CommandWords {
  std::vector<Span> words;
  std::size_t end = 0;
};

CommandWords command_words(std::string_view text, std::size_t at) {
  CommandWords out;
  const std::size_t limit = std::min(text.size(), at + kLongestCommand);
  while (at < limit && out.words.size() < kMostWords) {
    while (at < limit && is_blank(text[at])) ++at;
    if (at >= limit || is_line_end(text[at]) || std::string_view(";|&)#").find(text[at]) != std::string_view::npos) break;
    if (text[at] == '<' || text[at] == '>') {
      while (at < limit && std::string_view("<>&").find(text[at]) != std::string_view::npos) ++at;
      while (at < limit && is_blank(text[at])) ++at;
      const std::size_t target = shell_word_end(text, at, std::min(kLongestWord, limit - at));
      if (target == std::string_view::npos || target == at) break;
      at = target;
      continue;
    }
    const std::size_t end = shell_word_end(text, at, std::min(kLongestWord, limit - at));
    if (end == std::string_view::npos || end == at) break;
    // A file descriptor's number before a redirection ("2>/dev/null") is the redirection's.
    const bool descriptor = end < text.size() && (text[end] == '>' || text[end] == '<') &&
                            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                                        text.begin() + static_cast<std::ptrdiff_t>(end),
                                        [](char c) { return class_of(c) == CharClass::digit; });
    if (!descriptor) out.words.push_back({at, end});
    at = end;
  }
  out.end = at;
  return out;
}

// A format's escape (\n, \t, \r, \\) as the byte printf writes for it.
char escaped_byte(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '\\': return '\\';
    default: return 0;
  }
}

// What printf writes: the format with each conversion replaced by its argument as written (its
// quotes with it, so a quoted value stays one value), again for each group of arguments left.
void write_printf(std::string_view text, const CommandWords& command, Tracked& written) {
  std::size_t format_at = 0;
  while (format_at < command.words.size()) {
    const Span word = command.words[format_at];
    const std::string_view w = text.substr(word.begin, word.end - word.begin);
    if (w == "-v") format_at += 2;
    else if (w == "--") {
      ++format_at;
      break;
    } else if (w.starts_with('-')) ++format_at;
    else break;
  }
  if (format_at >= command.words.size()) return;
  const std::vector<Piece> format = unquoted(text, command.words[format_at]);
  std::string chars;
  for (const Piece& p : format) chars += p.c;
  const std::size_t cap = written.text.size() + kWrittenPerCommandByte * (command.end - command.words.front().begin) + 64;
  std::size_t next_argument = format_at + 1;
  for (;;) {
    bool converted = false;
    for (std::size_t k = 0; k < format.size();) {
      const Piece& p = format[k];
      if (p.c == '\\' && k + 1 < format.size() && escaped_byte(format[k + 1].c)) {
        append(written, escaped_byte(format[k + 1].c), {p.from.begin, format[k + 1].from.end});
        k += 2;
      } else if (p.c == '%' && k + 1 < format.size() && format[k + 1].c == '%') {
        append(written, '%', p.from);
        k += 2;
      } else if (const std::size_t end = p.c == '%' ? conversion_end(chars, k) : std::string_view::npos;
                 end != std::string_view::npos) {
        converted = true;
        if (next_argument < command.words.size()) {
          const Span argument = command.words[next_argument++];
          for (std::size_t i = argument.begin; i < argument.end; ++i) append(written, text[i], {i, i + 1});
        }
        k = end;
      } else {
        append(written, p.c, p.from);
        ++k;
      }
    }
    if (!converted || next_argument >= command.words.size() || written.text.size() > cap) break;
  }
  if (!written.origin.empty() && written.text.back() != '\n') append(written, '\n', written.origin.back());
}

// What echo writes: its words as written, a blank between them, on a line of its own.
void write_echo(std::string_view text, const CommandWords& command, Tracked& written) {
  std::size_t first = 0;
  while (first < command.words.size()) {
    const Span word = command.words[first];
    const std::string_view w = text.substr(word.begin, word.end - word.begin);
    if (w.size() < 2 || w[0] != '-' || w.find_first_not_of("neE", 1) != std::string_view::npos) break;
    ++first;
  }
  if (first >= command.words.size()) return;
  for (std::size_t n = first; n < command.words.size(); ++n) {
    const Span word = command.words[n];
    // The blank stands for the blanks between the two words, so a value of words is one stretch.
    if (n > first) append(written, ' ', {command.words[n - 1].end, word.begin});
    for (std::size_t i = word.begin; i < word.end; ++i) append(written, text[i], {i, i + 1});
  }
  append(written, '\n', written.origin.back());
}

// Where the delimiter that ends an s command's part starting at `at` stands (an escaped one is
// the part's own), or npos.
std::size_t part_end(const std::vector<Piece>& script, std::size_t at, char delimiter) {
  for (std::size_t k = at; k < script.size(); ++k) {
    if (script[k].c == '\\') ++k;
    else if (script[k].c == delimiter) return k;
  }
  return std::string_view::npos;
}

// The substitutions of a sed or perl script (s/pattern/replacement/): each one's pattern and
// replacement go to `written` on lines of their own, and all from its first delimiter to its last
// is taken out of the command.
void read_substitutions(std::string_view text, const CommandWords& command, std::vector<Span>& taken,
                        Tracked& written) {
  for (const Span word : command.words) {
    if (text[word.begin] == '-') continue;  // an option
    const std::vector<Piece> script = unquoted(text, word);
    for (std::size_t k = 0; k + 1 < script.size(); ++k) {
      if (script[k].c != 's' || (k > 0 && (is_word_char(script[k - 1].c) ||
                                           std::string_view("$@%&").find(script[k - 1].c) != std::string_view::npos)))
        continue;
      const char delimiter = script[k + 1].c;
      if (is_word_char(delimiter) || is_blank(delimiter) || is_line_end(delimiter) ||
          std::string_view("\\{([<\"'").find(delimiter) != std::string_view::npos)
        continue;
      const std::size_t pattern_end = part_end(script, k + 2, delimiter);
      if (pattern_end == std::string_view::npos) continue;
      const std::size_t replacement_end = part_end(script, pattern_end + 1, delimiter);
      if (replacement_end == std::string_view::npos) continue;
      taken.push_back({script[k + 1].from.begin, script[replacement_end].from.end});
      for (std::size_t i = k + 2; i < pattern_end; ++i) append(written, script[i].c, script[i].from);
      append(written, '\n', script[pattern_end].from);
      for (std::size_t i = pattern_end + 1; i < replacement_end; ++i) append(written, script[i].c, script[i].from);
      append(written, '\n', script[replacement_end].from);
      k = replacement_end;
    }
  }
}

// Whether the command before a here-document's operator at `at` (its line, back to an operator)
// runs a shell, whose body is commands: bash <<EOF, ssh host <<EOF, docker exec -i c sh <<EOF.
bool feeds_a_shell(std::string_view text, std::size_t at) {
  constexpr std::size_t kFarthest = 512;
  std::size_t begin = at;
  while (begin > 0 && at - begin < kFarthest && !is_line_end(text[begin - 1]) &&
         std::string_view(";|&(").find(text[begin - 1]) == std::string_view::npos)
    --begin;
  for (std::size_t i = begin; i < at;) {
    while (i < at && is_blank(text[i])) ++i;
    std::size_t end = i;
    while (end < at && !is_blank(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    for (std::string_view shell : {"bash", "sh", "zsh", "dash", "ksh", "ssh", "/bin/bash", "/bin/sh"})
      if (word == shell) return true;
    i = end;
  }
  return false;
}

// The bodies of the here-documents of a command line (<<EOF, <<-'EOF', << "EOF"), from the line
// after their operator's to the line that holds the delimiter alone (or the text's end); a body
// fed to a shell is commands and stays.
std::vector<Span> here_document_bodies(std::string_view text) {
  struct Pending {
    std::string delimiter;
    bool strip_tabs;
    bool commands;
  };
  std::vector<Span> bodies;
  std::vector<Pending> pending;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      ++i;
    } else if (c == '\\') {
      i += 2;
    } else if (c == '#' && opens_a_command(text, i)) {
      while (i < text.size() && !is_line_end(text[i])) ++i;
    } else if (c == '<' && text.substr(i).starts_with("<<") && !text.substr(i).starts_with("<<<") &&
               (i == 0 || text[i - 1] != '<')) {
      const std::size_t op = i;
      i += 2;
      const bool strip_tabs = i < text.size() && text[i] == '-';
      if (strip_tabs) ++i;
      while (i < text.size() && is_blank(text[i])) ++i;
      const std::size_t end = shell_word_end(text, i, std::min<std::size_t>(256, text.size() - i));
      if (end == std::string_view::npos || end == i) continue;
      std::string delimiter;
      for (const Piece& p : unquoted(text, {i, end})) delimiter += p.c;
      pending.push_back({std::move(delimiter), strip_tabs, feeds_a_shell(text, op)});
      i = end;
    } else if (c == '\n' && !pending.empty()) {
      std::size_t line = i + 1;
      for (const Pending& doc : pending) {
        const std::size_t body = line;
        std::size_t body_end = text.size();
        while (line < text.size()) {
          std::size_t line_end = line;
          while (line_end < text.size() && text[line_end] != '\n') ++line_end;
          std::string_view content = text.substr(line, line_end - line);
          if (content.ends_with('\r')) content.remove_suffix(1);
          if (doc.strip_tabs) content.remove_prefix(std::min(content.size(), content.find_first_not_of('\t')));
          const std::size_t next = std::min(line_end + 1, text.size());
          if (content == doc.delimiter) {
            body_end = line;
            line = next;
            break;
          }
          line = next;
        }
        if (!doc.commands && body_end > body) bodies.push_back({body, body_end});
      }
      pending.clear();
      // After the last delimiter's line the command line goes on.
      i = line;
    } else {
      ++i;
    }
  }
  return bodies;
}

// The programs whose words this reader reads, each name with the blank after it ("sed" is in
// "gsed", and "echo" is no part of another name of them).
constexpr std::string_view kPrograms[] = {"sed ", "sed\t", "perl ", "perl\t", "printf ", "printf\t", "echo ", "echo\t"};

// The program whose name stands at `at` when it is one whose words this reader reads.
enum class Program { none, substitutions, printf, echo };

Program program_at(std::string_view text, std::size_t at) {
  if (!opens_a_program(text, at)) return Program::none;
  const std::string_view rest = text.substr(at);
  auto named = [&](std::string_view name) {
    return rest.starts_with(name) && rest.size() > name.size() && is_blank(rest[name.size()]);
  };
  if (named("sed") || named("gsed") || named("perl")) return Program::substitutions;
  if (named("printf")) return Program::printf;
  if (named("echo")) return Program::echo;
  return Program::none;
}

}  // namespace

ShellViews shell_views(std::string_view text, bool shell_line) {
  ShellViews views;
  // Most texts name none of the programs and open no here-document: they are passed over at once.
  const bool here_documents = shell_line && text.find("<<") != std::string_view::npos;
  if (!here_documents && std::none_of(std::begin(kPrograms), std::end(kPrograms), [&](std::string_view name) {
        return text.find(name) != std::string_view::npos;
      }))
    return views;
  std::vector<Span> taken = here_documents ? here_document_bodies(text) : std::vector<Span>{};
  Tracked written;
  for (const Span& body : taken) {
    for (std::size_t i = body.begin; i < body.end; ++i) append(written, text[i], {i, i + 1});
    if (written.text.back() != '\n') append(written, '\n', written.origin.back());
  }
  const std::vector<Span> bodies = taken;
  std::size_t body = 0;
  for (std::size_t at = 0; at < text.size();) {
    while (body < bodies.size() && bodies[body].end <= at) ++body;
    if (body < bodies.size() && bodies[body].begin <= at) {
      at = bodies[body].end;
      continue;
    }
    const Program program = program_at(text, at);
    if (program == Program::none) {
      // The next place a program's name may start (sed, gsed, perl, printf, echo).
      at = text.find_first_of("sgpe", at + 1);
      if (at == std::string_view::npos) break;
      continue;
    }
    std::size_t name_end = at;
    while (name_end < text.size() && !is_blank(text[name_end])) ++name_end;
    CommandWords command = command_words(text, name_end);
    if (body < bodies.size()) {
      // A command ends where a body begins (the body's line is its own).
      while (!command.words.empty() && command.words.back().end > bodies[body].begin) command.words.pop_back();
      command.end = std::min(command.end, bodies[body].begin);
    }
    if (!command.words.empty()) {
      if (program == Program::substitutions) read_substitutions(text, command, taken, written);
      else if (program == Program::printf) write_printf(text, command, written);
      else write_echo(text, command, written);
    }
    at = std::max(command.end, name_end);
  }
  std::sort(taken.begin(), taken.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  views.taken = std::move(taken);
  if (!written.text.empty()) views.written = std::move(written);
  return views;
}

}  // namespace velmoria::text::redaction
