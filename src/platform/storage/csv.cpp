/*
 * Renders single fields for a row and splits a whole file back into rows. A written field passes
 * two separate tests, one for a formula sign and one for characters that need quotes, both made on
 * the text as given. The writer's buffer fills through its inline methods and is emptied here into
 * the sink. Parse keeps its position and line count in locals; it undoes the quoting but leaves
 * the formula apostrophe, which UnguardFormula removes.
 */
#include "platform/storage/csv.h"

#include <algorithm>

namespace quilop::csv {
namespace {

bool StartsFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

// Apostrophes in front of a formula sign: the text AppendText guards (and
// so the texts it made, which have one apostrophe more).
bool LooksLikeFormula(std::string_view text) {
  const std::size_t first = text.find_first_not_of('\'');
  return first != std::string_view::npos && StartsFormula(text[first]);
}

bool NeedsQuotes(std::string_view text, char separator) {
  // front() and back() below need at least one character.
  if (text.empty()) return false;
  if (text.front() == ' ' || text.back() == ' ') return true;
  return std::any_of(text.begin(), text.end(),
                     [separator](char c) { return c == separator || c == '"' || c == '\r' || c == '\n'; });
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void AppendText(std::string& out, std::string_view text, char separator) {
  const bool guard = LooksLikeFormula(text);
  const bool quote = NeedsQuotes(text, separator);
  if (quote) out.push_back('"');
  // Inside the quotes, so it is part of the field: with a comma as separator, =A,B becomes
  // "'=A,B".
  if (guard) out.push_back('\'');
  if (quote) {
    for (char c : text) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  } else {
    out.append(text);
  }
}

std::string RenderText(std::string_view text, char separator) {
  std::string out;
  AppendText(out, text, separator);
  return out;
}

std::string_view UnguardFormula(std::string_view text) {
  // One apostrophe goes, not all: ''=1 comes back as '=1, while 'tis stays whole since no formula
  // sign follows.
  if (!text.empty() && text.front() == '\'' && LooksLikeFormula(text)) text.remove_prefix(1);
  return text;
}

Writer::Writer(char separator, Sink sink) : separator_(separator), sink_(std::move(sink)) {
  // A sixteenth more than a chunk, since EndRow drains only after a row has taken the buffer to
  // kChunk or past it.
  buffer_.reserve(kChunk + (kChunk >> 4));
}

void Writer::Drain() {
  if (buffer_.empty()) return;
  sink_(buffer_);
  // Cleared only after the sink returns: if it throws, the bytes are still held for the next
  // drain.
  buffer_.clear();
}

bool Record::Empty() const {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); });
}

std::vector<Record> Parse(std::string_view bytes, char separator) {
  std::vector<Record> records;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  int line = 1;
  // Steps over the line end at i (CR LF, LF or CR), counting the line.
  auto end_line = [&] {
    if (i < n && bytes[i] == '\r') {
      ++i;
      if (i < n && bytes[i] == '\n') ++i;
    } else if (i < n && bytes[i] == '\n') {
      ++i;
    }
    ++line;
  };
  while (i < n) {
    Record record;
    record.line = line;
    for (;;) {
      std::string field;
      if (i < n && bytes[i] == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
          const char c = bytes[i];
          if (c == '"') {
            if (i + 1 < n && bytes[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          // A line end inside quotes belongs to the field, and the file's
          // line count goes on.
          if (c == '\n' || (c == '\r' && (i + 1 >= n || bytes[i + 1] != '\n'))) ++line;
          // Of a quoted CR LF only the LF is counted, but both bytes are kept.
          field.push_back(c);
          ++i;
        }
        if (!closed) {
          record.fields.push_back(std::move(field));
          record.problem = Problem::kUnclosedQuote;
          records.push_back(std::move(record));
          return records;
        }
        if (i < n && bytes[i] != separator && !IsLineEnd(bytes[i])) {
          // Pushed here because the break below skips the usual push; end_line then steps to the
          // next row.
          record.fields.push_back(std::move(field));
          record.problem = Problem::kTextAfterQuote;
          while (i < n && !IsLineEnd(bytes[i])) ++i;
          break;
        }
      } else {
        const std::size_t start = i;
        while (i < n && bytes[i] != separator && !IsLineEnd(bytes[i])) ++i;
        field.assign(bytes.substr(start, i - start));
      }
      record.fields.push_back(std::move(field));
      if (i < n && bytes[i] == separator) {
        ++i;
        // Round again even at the end of the input: "a," gives two fields, the second empty.
        continue;
      }
      break;
    }
    end_line();
    records.push_back(std::move(record));
  }
  return records;
}

char GuessSeparator(std::string_view bytes) {
  std::size_t commas = 0;
  std::size_t semicolons = 0;
  bool quoted = false;
  // Blank lines before the heading say nothing.
  bytes.remove_prefix(std::min(bytes.size(), bytes.find_first_not_of("\r\n")));
  for (char c : bytes) {
    // A doubled quote flips this twice and changes nothing; "a;b",c counts one comma and no
    // semicolon.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (IsLineEnd(c)) break;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
  }
  return semicolons > commas ? ';' : ',';
}

}  // namespace quilop::csv
