// Small builders the tabs share: a tree view with left-aligned headed columns and a vertical
// scroll bar at its right inside a frame, clearing a tree, and reading a Tcl list back as
// texts. Everything goes through the Tk layer's word lists. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/tk.h"

namespace qv {

// How many screen pixels one pixel of the window's layout takes: the screen's dots per inch
// over 96, in the quarter steps Windows offers (100, 125, 150, 175, 200 % ...), never below
// one. Fonts are sized in points and grow with the screen by themselves; sizes the layout
// gives in pixels (the window, tree columns, wrap widths) are multiplied by it.
double layout_scale(tk::Tk& t);
// `pixels` of the layout at 96 dots per inch, in screen pixels.
int scaled(tk::Tk& t, int pixels);

struct TreeColumn {
  const char* id;
  const char* heading;
  int width;
};

struct TreeOptions {
  int height = 0;  // rows visible; 0 keeps Tk's default
  const char* selectmode = "browse";
  bool grow = true;  // the tree fills and grows with its frame
};

// Sets the headings and widths of `columns` on `tree`: each column is as wide as given
// (scaled), and never narrower than its heading. With `keep_width`, a column never shrinks
// below that width either.
void set_tree_columns(tk::Tk& t, const std::string& tree, const std::vector<TreeColumn>& columns,
                      bool keep_width);

// Creates `frame` (already packed by the caller or not), the tree `frame + ".tree"`, its
// scroll bar `frame + ".sb"` and the sideways bar `frame + ".hsb"` shown when the columns are
// wider than the tree; returns the tree's path.
std::string make_tree(tk::Tk& t, const std::string& frame, const std::vector<TreeColumn>& columns,
                      const TreeOptions& options);

// A message line `path` showing the variable `var` in `colour`: it asks for almost no width,
// takes the room its row gives it and wraps its text there, so a long message makes the line
// taller and never pushes a control of the row out of the window. The caller packs it with
// -fill x -expand 1 (or grids it -sticky ew).
void make_message_label(tk::Tk& t, const std::string& path, const std::string& var,
                        const char* colour);

// A message line made by make_message_label, with its variable: what the last action did, in
// the message colour, or why it was refused or failed, in the refusal colour, so that a refusal
// never reads as a success.
struct MessageLine {
  std::string label;
  std::string var;
  void done(tk::Tk& t, const std::string& text) const;
  void refused(tk::Tk& t, const std::string& text) const;
};

// Gives `widget` (a tree or text packed in its own frame) the horizontal scroll bar `bar`,
// which shows only while part of the widget's content is out of view.
void add_sideways_scroll(tk::Tk& t, const std::string& widget, const std::string& bar);

// Deletes every row of `tree`.
void clear_tree(tk::Tk& t, const std::string& tree);

// Everything a text widget holds, without the newline Tk keeps at its end.
std::string whole_text(tk::Tk& t, const std::string& widget);

// The elements of a Tcl list as texts.
std::vector<std::string> list_texts(const tk::Obj& list);

}  // namespace qv
