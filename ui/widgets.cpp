/*
 * Builds the widgets the tabs share on top of the Tk layer: pixel sizes scaled to the screen, tree
 * views with headed columns and vertical and sideways scroll bars, wrapping message lines, and
 * helpers that clear a tree or read text and lists back. make_tree creates the tree, then hands it
 * to set_tree_columns and add_sideways_scroll. Sizes go through scaled, which asks Tk for its
 * scaling on every call. Widget names, options and texts are passed to the interpreter as separate
 * words.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "ui/style.h"

namespace qv {

double layout_scale(tk::Tk& t) {
  // Tk's scaling is the screen's pixels per point; 96 dots per inch are 96/72 of them.
  const double ratio = std::stod(t.text({"tk", "scaling"})) * 72.0 / 96.0;
  // Rounds to the nearest quarter, never below one: a Tk scaling of 2.0 gives 1.5, and 1.4 gives
  // 1.05, which rounds to 1.0.
  return std::max(1.0, std::round(ratio * 4) / 4);
}

int scaled(tk::Tk& t, int pixels) {
  // Rounded to the nearest pixel: 10 layout pixels at a scale of 1.25 give 12.5, which becomes 13.
  return static_cast<int>(std::lround(pixels * layout_scale(t)));
}

void set_tree_columns(tk::Tk& t, const std::string& tree, const std::vector<TreeColumn>& columns,
                      bool keep_width) {
  std::string font = t.text({"ttk::style", "lookup", "Heading", "-font"});
  // An empty lookup falls back to Tk's named heading font, so font measure always gets a font.
  if (font.empty()) font = "TkHeadingFont";
  const int heading_padding = scaled(t, 12);
  for (const auto& c : columns) {
    t.call({tree, "heading", c.id, "-text", c.heading, "-anchor", "w"});
    // For example, a column given 60 pixels whose heading measures 70 at scale 1 ends up 82 wide.
    const int heading = std::stoi(t.text({"font", "measure", font, c.heading})) + heading_padding;
    const int width = std::max(scaled(t, c.width), heading);
    std::vector<tk::Obj> words = {tree, "column", c.id, "-width", width, "-anchor", "w"};
    if (keep_width) {
      // A minimum width equal to the width stops the user or the layout from squeezing the column.
      words.emplace_back("-minwidth");
      words.emplace_back(width);
    }
    t.call(words);
  }
}

std::string make_tree(tk::Tk& t, const std::string& frame, const std::vector<TreeColumn>& columns,
                      const TreeOptions& options) {
  const std::string tree = frame + ".tree";
  const std::string sb = frame + ".sb";
  std::vector<std::string> ids;
  for (const auto& c : columns) ids.push_back(c.id);
  std::vector<tk::Obj> words = {"ttk::treeview",   tree,       "-columns",    tk::Obj::list(ids),
                                "-show",           "headings", "-selectmode", options.selectmode,
                                "-yscrollcommand", sb + " set"};
  // A height of zero or less leaves the option out, so Tk's default row count stays.
  if (options.height > 0) {
    words.push_back("-height");
    words.push_back(options.height);
  }
  t.call(words);
  // Columns never shrink below their width (a cut time or symbol reads wrong); a window too
  // narrow for them scrolls sideways instead.
  set_tree_columns(t, tree, columns, true);
  // The scroll command set above names this bar before it exists; Tk runs it only when the tree
  // scrolls.
  t.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tk::Obj::list({tree, "yview"})});
  t.call({"pack", sb, "-side", "right", "-fill", "y"});
  add_sideways_scroll(t, tree, frame + ".hsb");
  // Without grow the tree fills only sideways, and its height comes from its row count.
  if (options.grow) {
    t.call({"pack", tree, "-side", "left", "-fill", "both", "-expand", 1});
  } else {
    t.call({"pack", tree, "-side", "left", "-fill", "x", "-expand", 1});
  }
  return tree;
}

void add_sideways_scroll(tk::Tk& t, const std::string& widget, const std::string& bar) {
  // The proc is defined once per interpreter; later trees reuse it.
  if (t.text({"info", "commands", "qv_autoscroll"}).empty()) {
    // Fixed script text: shows the bar only while part of the widget is out of view, packed
    // at the bottom before the widget so that it never is the part that gets cut.
    t.call({"proc", "qv_autoscroll", "bar widget first last",
            "if {$first <= 0 && $last >= 1} {\n"
            "  if {[winfo manager $bar] ne \"\"} {pack forget $bar}\n"
            "} elseif {[winfo manager $bar] eq \"\"} {\n"
            "  pack $bar -side bottom -fill x -before $widget\n"
            "}\n"
            "$bar set $first $last"});
  }
  t.call({"ttk::scrollbar", bar, "-orient", "horizontal", "-command",
          tk::Obj::list({widget, "xview"})});
  // Tk appends the first and last visible fractions to this list, so qv_autoscroll gets bar,
  // widget, first and last.
  t.call({widget, "configure", "-xscrollcommand", tk::Obj::list({"qv_autoscroll", bar, widget})});
}

void make_message_label(tk::Tk& t, const std::string& path, const std::string& var,
                        const char* colour) {
  // The Configure binding below sets the wrap length to the label's width less 4 pixels, never
  // below 20.
  t.call({"ttk::label", path, "-textvariable", var, "-foreground", colour, "-width", 1, "-justify",
          "left", "-anchor", "w"});
  // Fixed script text: Tk's own fields only.
  t.call({"bind", path, "<Configure>", "%W configure -wraplength [expr {max(%w - 4, 20)}]"});
}

void MessageLine::done(tk::Tk& t, const std::string& text) const {
  // done and refused differ only in the colour they set before the text.
  t.call({label, "configure", "-foreground", style::kMessage});
  t.set_var(var, text);
}

void MessageLine::refused(tk::Tk& t, const std::string& text) const {
  t.call({label, "configure", "-foreground", style::kRefusal});
  t.set_var(var, text);
}

void clear_tree(tk::Tk& t, const std::string& tree) {
  // The root's children come back as one list, passed to delete as a single word.
  t.call({tree, "delete", t.call({tree, "children", ""})});
}

std::string whole_text(tk::Tk& t, const std::string& widget) {
  return t.text({widget, "get", "1.0", "end-1c"});
}

std::vector<std::string> list_texts(const tk::Obj& list) {
  Tcl_Obj** items = nullptr;
  int count = 0;
  std::vector<std::string> out;
  // A value that is not a valid list gives an empty vector; with no interpreter given, no error
  // message is left.
  if (Tcl_ListObjGetElements(nullptr, list.get(), &count, &items) != TCL_OK) return out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(tk::Obj(items[i]).str());
  return out;
}

}  // namespace qv
