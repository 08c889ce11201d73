// Text as a person's typing or pasting puts it into a widget: decoded inside Tcl, so it is in
// Tcl's own form (characters beyond U+FFFF as surrogate pairs) and never passes through the
// conversion of ui/tk.h on the way in. Test-only.
#pragma once

#include <string>
#include <string_view>

#include "ui/tk.h"

namespace qv {

// `utf8` decoded the way Tk decodes keyboard and clipboard input.
inline tk::Obj typed_text(tk::Tk& t, std::string_view utf8) {
  const tk::Obj bytes(Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(utf8.data()),
                                          static_cast<int>(utf8.size())));
  return t.call({"encoding", "convertfrom", "utf-8", bytes});
}

// Replaces what the entry, combobox or text widget `widget` holds by `utf8`, as if typed.
inline void type_into(tk::Tk& t, const std::string& widget, std::string_view utf8) {
  if (t.text({"winfo", "class", widget}) == "Text") {
    t.call({widget, "delete", "1.0", "end"});
    t.call({widget, "insert", "1.0", typed_text(t, utf8)});
  } else {
    t.call({widget, "delete", 0, "end"});
    t.call({widget, "insert", 0, typed_text(t, utf8)});
  }
}

}  // namespace qv
