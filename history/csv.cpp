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
  // Whole runs of ordinary characters are copied at once; only quotes need a closer look.
  constexpr std::string_view kEnds = ",\r\n";
  const size_t n = text.size();
  auto run_end = [&](size_t from) {
    const size_t e = text.find_first_of(kEnds, from);
    return e == std::string_view::npos ? n : e;
  };
  std::vector<std::vector<std::string>> rows;
  size_t width = 0;
  size_t i = 0;
  while (i < n) {
    if (text[i] == '\r' || text[i] == '\n') {  // blank line, or the end of the last record
      ++i;
      continue;
    }
    std::vector<std::string> row;
    row.reserve(width);
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        ++i;
        for (;;) {
          const size_t q = text.find('"', i);
          if (q == std::string_view::npos) {  // a quote left open runs to the end
            field.append(text.substr(i));
            i = n;
            break;
          }
          field.append(text.substr(i, q - i));
          i = q + 1;
          if (i < n && text[i] == '"') {
            field += '"';
            ++i;
            continue;
          }
          // Closed: whatever follows up to the next separator joins the field as it is.
          const size_t e = run_end(i);
          field.append(text.substr(i, e - i));
          i = e;
          break;
        }
      } else {
        const size_t e = run_end(i);
        field.assign(text.substr(i, e - i));
        i = e;
      }
      row.push_back(std::move(field));
      if (i < n && text[i] == ',') {
        ++i;
        if (i == n) row.emplace_back();
        if (i < n) continue;
      }
      break;
    }
    width = row.size();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qv
