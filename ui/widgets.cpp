#include "ui/widgets.h"

namespace qv {

std::string make_tree(tk::Tk& t, const std::string& frame, const std::vector<TreeColumn>& columns,
                      const TreeOptions& options) {
  const std::string tree = frame + ".tree";
  const std::string sb = frame + ".sb";
  std::vector<std::string> ids;
  for (const auto& c : columns) ids.push_back(c.id);
  std::vector<tk::Obj> words = {"ttk::treeview",   tree,       "-columns",    tk::Obj::list(ids),
                                "-show",           "headings", "-selectmode", options.selectmode,
                                "-yscrollcommand", sb + " set"};
  if (options.height > 0) {
    words.push_back("-height");
    words.push_back(options.height);
  }
  t.call(words);
  for (const auto& c : columns) {
    t.call({tree, "heading", c.id, "-text", c.heading, "-anchor", "w"});
    t.call({tree, "column", c.id, "-width", c.width, "-anchor", "w"});
  }
  t.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tk::Obj::list({tree, "yview"})});
  t.call({"pack", sb, "-side", "right", "-fill", "y"});
  if (options.grow) {
    t.call({"pack", tree, "-side", "left", "-fill", "both", "-expand", 1});
  } else {
    t.call({"pack", tree, "-side", "left", "-fill", "x", "-expand", 1});
  }
  return tree;
}

void clear_tree(tk::Tk& t, const std::string& tree) {
  t.call({tree, "delete", t.call({tree, "children", ""})});
}

std::string whole_text(tk::Tk& t, const std::string& widget) {
  return t.text({widget, "get", "1.0", "end-1c"});
}

std::vector<std::string> list_texts(const tk::Obj& list) {
  Tcl_Obj** items = nullptr;
  int count = 0;
  std::vector<std::string> out;
  if (Tcl_ListObjGetElements(nullptr, list.get(), &count, &items) != TCL_OK) return out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(tk::Obj(items[i]).str());
  return out;
}

}  // namespace qv
