/*
 * Helpers for tests that read the live Tk widget tree and write pictures. widget_tree walks depth
 * first from a root and gives one JSON record per widget, each parent before its children. A
 * record holds the path, class, whether the widget is mapped, its shown text, window titles,
 * notebook captions, tree view headings and rows, text contents, and whichever of foreground, font
 * and state are set. write_rgba_png copies RGBA pixels into a temporary Tk photo, writes it as PNG
 * and deletes the photo whether or not that succeeds.
 */
#include "ui/testing/inspect.h"

#include <tk.h>

#include "app/environment.h"
#include "app/text.h"
#include "ui/widgets.h"

namespace qv {

namespace {

// The option's value, or nothing when the widget has no such option.
std::optional<std::string> option(tk::Tk& tk, const std::string& w, const char* name) {
  // cget raises TkError for an option the widget lacks; turning that into nothing lets one record
  // builder serve every widget class.
  try {
    return tk.text({w, "cget", name});
  } catch (const tk::TkError&) {
    return std::nullopt;
  }
}

void describe(tk::Tk& tk, const std::string& w, std::vector<Json>& out) {
  Json rec = Json::object();
  const std::string cls = tk.text({"winfo", "class", w});
  rec["path"] = w;
  rec["class"] = cls;
  rec["mapped"] = tk.text({"winfo", "ismapped", w}) == "1";
  // A text variable takes precedence over a -text option.
  if (auto var = option(tk, w, "-textvariable"); var && !var->empty()) {
    std::string text = tk.get_var(*var);
    // A masked field (a password, the API hash) shows its mask, as on the screen.
    if (auto mask = option(tk, w, "-show"); mask && !mask->empty()) {
      // One mask character per code point, not per byte: "päss" is five UTF-8 bytes but masks to
      // "****".
      const size_t chars = code_point_count(text);
      std::string masked;
      for (size_t i = 0; i < chars; ++i) masked += *mask;
      text = masked;
    }
    rec["text"] = text;
  } else if (auto text = option(tk, w, "-text"); text && !text->empty()) {
    rec["text"] = *text;
  }
  // The root is matched by its path, since its class is not "Toplevel".
  if (cls == "Toplevel" || w == ".") rec["title"] = tk.text({"wm", "title", w});
  if (cls == "TNotebook") {
    Json tabs = Json::array();
    for (const auto& tab : list_texts(tk.call({w, "tabs"}))) {
      tabs.push_back(tk.text({w, "tab", tab, "-text"}));
    }
    rec["tabs"] = tabs;
  }
  if (cls == "Treeview") {
    Json headings = Json::array();
    for (const auto& col : list_texts(tk.call({w, "cget", "-columns"}))) {
      headings.push_back(tk.text({w, "heading", col, "-text"}));
    }
    rec["headings"] = headings;
    Json rows = Json::array();
    // Only top-level items of the tree view are listed; nested items are not.
    for (const auto& item : list_texts(tk.call({w, "children", ""}))) {
      rows.push_back(list_texts(tk.call({w, "item", item, "-values"})));
    }
    rec["values"] = rows;
  }
  if (cls == "Text") rec["text"] = whole_text(tk, w);
  for (const char* opt : {"-foreground", "-font", "-state"}) {
    // `opt + 1` skips the dash, so the keys read "foreground", "font" and "state".
    if (auto v = option(tk, w, opt); v && !v->empty()) rec[opt + 1] = *v;
  }
  out.push_back(std::move(rec));
  for (const auto& child : list_texts(tk.call({"winfo", "children", w}))) {
    describe(tk, child, out);
  }
}

}  // namespace

std::vector<Json> widget_tree(tk::Tk& tk, const std::string& root) {
  std::vector<Json> out;
  describe(tk, root, out);
  return out;
}

void write_rgba_png(tk::Tk& tk, std::vector<unsigned char>& rgba, int width, int height,
                    const std::filesystem::path& png) {
  const std::string name = "qv_shot";
  tk.call({"image", "create", "photo", name, "-width", width, "-height", height});
  Tk_PhotoHandle photo = Tk_FindPhoto(tk.interp(), name.c_str());
  Tk_PhotoImageBlock block{};
  block.pixelPtr = rgba.data();
  block.width = width;
  block.height = height;
  // Four bytes per pixel in R, G, B, A order, so `rgba` must hold width * height * 4 bytes.
  block.pitch = width * 4;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  // COMPOSITE_SET stores the pixels, alpha included, instead of blending them over the photo's
  // contents.
  const int rc =
      Tk_PhotoPutBlock(tk.interp(), photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET);
  try {
    if (rc != TCL_OK) throw tk::TkError("the picture could not be built");
    tk.call({name, "write", path_to_utf8(png), "-format", "png"});
  } catch (...) {
    // try_call, so a failing delete cannot replace the error being rethrown.
    tk.try_call({"image", "delete", name});
    throw;
  }
  tk.call({"image", "delete", name});
}

}  // namespace qv
