// Looking at the window without a person: every widget as a JSON record (path, class, text or
// caption, tree-view headings, colours) and any toplevel window as a PNG picture. Used by the
// screenshot tool and by tests that check the window's words. GUI thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/json_store.h"
#include "ui/tk.h"

namespace qv {

// The widgets under `root` (itself included), parents before children, in creation order.
// Each record has "path", "class", "mapped" and, where the widget has them, "text" (its text or
// its text variable's value), "tabs" (notebook captions), "headings" (tree-view column
// headings), "values" (tree-view rows), "foreground", "font" and "state".
std::vector<Json> widget_tree(tk::Tk& tk, const std::string& root = ".");

// Paints the toplevel `window` as it is on the screen into a PNG file. The window must be
// mapped. Throws tk::TkError when the picture cannot be taken or written.
void save_window_png(tk::Tk& tk, const std::string& window, const std::filesystem::path& png);

// Writes `width` × `height` pixels, four bytes each in the order red, green, blue, alpha, as a
// PNG file through a Tk photo image. Throws tk::TkError when it cannot be built or written.
void write_rgba_png(tk::Tk& tk, std::vector<unsigned char>& rgba, int width, int height,
                    const std::filesystem::path& png);

}  // namespace qv
