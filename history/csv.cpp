#include "history/csv.h"

namespace qv {

void csv_append_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::vector<std::vector<std::string>> csv_parse(std::string_view text) {
  enum class St { kStartRecord, kStartField, kInField, kInQuoted, kQuoteInQuoted };
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  St st = St::kStartRecord;

  auto end_field = [&] {
    row.push_back(std::move(field));
    field.clear();
  };
  auto end_record = [&] {
    end_field();
    rows.push_back(std::move(row));
    row.clear();
    st = St::kStartRecord;
  };

  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool eol = c == '\r' || c == '\n';
    switch (st) {
      case St::kStartRecord:
        if (eol) break;  // blank line, or the second half of "\r\n"
        [[fallthrough]];
      case St::kStartField:
        if (eol) {
          end_record();
        } else if (c == '"') {
          st = St::kInQuoted;
        } else if (c == ',') {
          end_field();
          st = St::kStartField;
        } else {
          field += c;
          st = St::kInField;
        }
        break;
      case St::kInField:
        if (eol) {
          end_record();
        } else if (c == ',') {
          end_field();
          st = St::kStartField;
        } else {
          field += c;
        }
        break;
      case St::kInQuoted:
        if (c == '"') {
          st = St::kQuoteInQuoted;
        } else {
          field += c;
        }
        break;
      case St::kQuoteInQuoted:
        if (c == '"') {
          field += '"';
          st = St::kInQuoted;
        } else if (c == ',') {
          end_field();
          st = St::kStartField;
        } else if (eol) {
          end_record();
        } else {
          field += c;
          st = St::kInField;
        }
        break;
    }
  }
  if (st != St::kStartRecord) end_record();
  return rows;
}

}  // namespace qv
