#include "history/csv.h"

#include <algorithm>

#include "app/text.h"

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

std::string spreadsheet_cell(std::string_view cell) {
  const bool formula_like =
      !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
  const std::string_view digits = cell.substr(std::min<size_t>(1, cell.size()));
  const bool number = formula_like && (cell[0] == '-' || cell[0] == '+') &&
                      !digits.starts_with('-') && parse_real(digits).has_value();
  return formula_like && !number ? "'" + std::string(cell) : std::string(cell);
}

void csv_scan(std::string_view text, CsvSink& sink) {
  // Whole runs of ordinary characters are handed over at once; only quotes need a closer look.
  const size_t n = text.size();
  auto run_end = [&](size_t from) {
    while (from < n && text[from] != ',' && text[from] != '\r' && text[from] != '\n') ++from;
    return from;
  };
  size_t i = 0;
  while (i < n) {
    if (text[i] == '\r' || text[i] == '\n') {  // blank line, or the end of the last record
      ++i;
      continue;
    }
    for (;;) {
      if (text[i] == '"') {
        ++i;
        for (;;) {
          const size_t q = text.find('"', i);
          if (q == std::string_view::npos) {  // a quote left open runs to the end
            sink.append(text.substr(i));
            i = n;
            break;
          }
          // A doubled quote stands for one: it goes out with the text before it.
          const bool doubled = q + 1 < n && text[q + 1] == '"';
          sink.append(text.substr(i, q - i + (doubled ? 1 : 0)));
          i = q + (doubled ? 2 : 1);
          if (doubled) continue;
          // Closed: whatever follows up to the next separator joins the field as it is.
          const size_t e = run_end(i);
          sink.append(text.substr(i, e - i));
          i = e;
          break;
        }
      } else {
        const size_t e = run_end(i);
        sink.append(text.substr(i, e - i));
        i = e;
      }
      sink.end_field();
      if (i < n && text[i] == ',') {
        ++i;
        if (i < n) continue;
        sink.end_field();  // a separator at the very end leaves one empty field
      }
      break;
    }
    sink.end_row();
  }
}

std::vector<std::vector<std::string>> csv_parse(std::string_view text) {
  class Rows : public CsvSink {
   public:
    void append(std::string_view piece) override { field_.append(piece); }
    void end_field() override {
      row_.push_back(std::move(field_));
      field_.clear();
    }
    void end_row() override {
      const size_t width = row_.size();
      rows.push_back(std::move(row_));
      row_.clear();
      row_.reserve(width);
    }
    std::vector<std::vector<std::string>> rows;

   private:
    std::string field_;
    std::vector<std::string> row_;
  } sink;
  csv_scan(text, sink);
  return std::move(sink.rows);
}

}  // namespace qv
