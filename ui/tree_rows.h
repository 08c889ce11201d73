// Keeps the rows of a ttk treeview in step with a wanted list (newest first) without redrawing
// what is already shown, and draws a long list a chunk at a time: the first screenfuls at once,
// the rest from timers between the window's own events, so the window answers clicks and
// repaints while tens of thousands of rows go in. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/tk.h"

namespace qv {

class TreeRows {
 public:
  using Row = std::vector<std::string>;

  struct Sizes {
    size_t first = 1000;  // rows drawn before show() returns
    size_t chunk = 5000;  // rows drawn by each later timer
  };

  TreeRows(tk::Tk& t, std::string tree, Sizes sizes);
  TreeRows(tk::Tk& t, std::string tree) : TreeRows(t, std::move(tree), Sizes{}) {}
  ~TreeRows();
  TreeRows(const TreeRows&) = delete;
  TreeRows& operator=(const TreeRows&) = delete;

  // Brings the tree to `want`. When the rows already drawn are a run of the wanted ones (new
  // rows on top, rows gone or still to come at the bottom: what a copied signal, a pruning, the
  // next day or another range does) only the difference is inserted and deleted; otherwise the
  // tree is filled anew. Rows still waiting from an earlier call are dropped first.
  void show(std::vector<Row> want);

  // Rows wanted but not drawn yet.
  size_t waiting() const { return want_.size() - drawn_; }

 private:
  // Inserts the next `count` waiting rows at the end and, while rows are left, sets a timer.
  void draw_more(size_t count);
  void insert(const tk::Obj& index, const Row& row);

  tk::Tk& t_;
  const Sizes sizes_;
  // The words of an insert, made once: Tcl keeps its look-up of the widget command, the
  // subcommand and the option on the word itself, so each row skips all three.
  const tk::Obj tree_, insert_{"insert"}, root_{""}, end_{"end"}, values_{"-values"};
  std::vector<Row> want_;
  size_t drawn_ = 0;  // want_[0, drawn_) are the tree's rows, in order
  std::optional<std::uint64_t> timer_;
};

}  // namespace qv
