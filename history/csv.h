// The comma-separated dialect of the history file and its export: "," between fields, a
// field quoted only when it holds a comma, a quote or a line break, quotes inside doubled,
// "\r\n" after every row. The reader is lenient, for files edited by hand: it never fails.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Appends one field, quoted when needed, without a separator.
void csv_append_field(std::string& out, std::string_view field);

// Appends one row followed by "\r\n". A row of one empty field is written as "" so that it
// does not read back as a blank line.
template <typename Range>
void csv_append_row(std::string& out, const Range& fields) {
  size_t count = 0;
  for (const auto& field : fields) {
    if (count++ > 0) out += ',';
    csv_append_field(out, field);
  }
  if (count == 1 && std::string_view(*std::begin(fields)).empty()) out += "\"\"";
  out += "\r\n";
}

// A cell of an export for spreadsheets: a text that is not a number and starts with "=", "+",
// "-", "@", a tab or a carriage return (which a spreadsheet would run as a formula) gets a
// leading "'"; numbers, negative ones included, stay as they are.
std::string spreadsheet_cell(std::string_view cell);

// Receives what csv_scan reads: the pieces of a field (one or more append calls, possibly
// none for an empty field), then end_field; end_row after the last field of every row.
class CsvSink {
 public:
  virtual ~CsvSink() = default;
  virtual void append(std::string_view piece) = 0;
  virtual void end_field() = 0;
  virtual void end_row() = 0;
};

// Reads `text` as csv_parse does, handing every field to `sink` instead of building strings.
void csv_scan(std::string_view text, CsvSink& sink);

// Every row of `text`, in order. Rows end at "\r\n", "\n" or "\r" outside quotes; line breaks
// inside quotes belong to the field. Blank lines give no row. Lenient where the text is not
// well-formed: a quote inside an unquoted field is an ordinary character, text after a
// closing quote joins the field, and a quote left open runs to the end of the text.
std::vector<std::vector<std::string>> csv_parse(std::string_view text);

}  // namespace qv
