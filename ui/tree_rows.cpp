#include "ui/tree_rows.h"

#include <algorithm>
#include <chrono>

#include "ui/widgets.h"

namespace qv {

TreeRows::TreeRows(tk::Tk& t, std::string tree, Sizes sizes)
    : t_(t), sizes_(sizes), tree_(std::move(tree)) {}

TreeRows::~TreeRows() {
  if (timer_) t_.cancel(*timer_);
}

void TreeRows::insert(const tk::Obj& index, const Row& row) {
  t_.call({tree_, insert_, root_, index, values_, tk::Obj::list(row)});
}

void TreeRows::show(std::vector<Row> want) {
  if (timer_) {
    t_.cancel(*timer_);
    timer_.reset();
  }
  want_.resize(drawn_);  // what the tree holds
  const std::vector<Row>& shown = want_;

  // want[top, top + kept) are the first `kept` rows shown. Only a screenful of new rows on top
  // is looked for: beyond that, drawing anew costs no more.
  size_t top = want.size();
  size_t kept = 0;
  if (!shown.empty()) {
    for (size_t p = 0; p < want.size() && p <= sizes_.first; ++p) {
      const size_t k = std::min(shown.size(), want.size() - p);
      const auto from = want.begin() + static_cast<std::ptrdiff_t>(p);
      if (want[p] == shown[0] &&
          std::equal(from, from + static_cast<std::ptrdiff_t>(k), shown.begin())) {
        top = p;
        kept = k;
        break;
      }
    }
  }

  if (kept == 0) {
    if (!shown.empty()) clear_tree(t_, tree_.str());
    top = 0;
  } else if (kept < shown.size()) {
    const tk::Obj ids = t_.call({tree_, "children", ""});
    t_.call({tree_, "delete", t_.call({"lrange", ids, static_cast<long long>(kept), "end"})});
  }
  // New rows on top, the oldest first: each goes in at the head, which costs no walk.
  for (size_t i = top; i-- > 0;) insert(0, want[i]);

  want_ = std::move(want);
  drawn_ = top + kept;
  draw_more(sizes_.first > drawn_ ? sizes_.first - drawn_ : 0);
}

void TreeRows::draw_more(size_t count) {
  const size_t stop = std::min(want_.size(), drawn_ + count);
  while (drawn_ < stop) {
    insert(end_, want_[drawn_]);
    ++drawn_;
  }
  if (drawn_ == want_.size()) return;
  // A timer a millisecond away rather than one due at once: the event loop finds it not yet
  // due, so the window repaints and handles input before the next chunk.
  timer_ = t_.after(std::chrono::milliseconds(1), [this] {
    timer_.reset();
    draw_more(sizes_.chunk);
  });
}

}  // namespace qv
