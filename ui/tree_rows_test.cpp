#include "ui/tree_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "ui/widgets.h"

namespace qv {
namespace {

using Rows = std::vector<TreeRows::Row>;

// Rows "r<from>" down to "r<to>" (newest first, as the history shows them).
Rows run(int from, int to) {
  Rows out;
  for (int i = from; i >= to; --i) out.push_back({"r" + std::to_string(i), "x"});
  return out;
}

class TreeRowsTest : public ::testing::Test {
 protected:
  TreeRowsTest() {
    tk_.call({"ttk::treeview", ".t", "-columns", tk::Obj::list({"a", "b"}), "-show", "headings"});
    tk_.call({"pack", ".t"});
  }

  std::vector<std::string> ids() { return list_texts(tk_.call({".t", "children", ""})); }
  Rows drawn() {
    Rows out;
    for (const std::string& id : ids())
      out.push_back(list_texts(tk_.call({".t", "item", id, "-values"})));
    return out;
  }
  // Lets the timers draw every waiting row.
  void finish() {
    while (rows_->waiting() > 0 && tk_.do_one_event()) {
    }
  }

  tk::Tk tk_;
  std::unique_ptr<TreeRows> rows_ = std::make_unique<TreeRows>(tk_, ".t", TreeRows::Sizes{3, 4});
};

TEST_F(TreeRowsTest, ALongListIsDrawnAChunkAtATimeInOrder) {
  rows_->show(run(10, 1));
  EXPECT_EQ(drawn(), run(10, 8));  // the first rows at once
  EXPECT_EQ(rows_->waiting(), 7u);
  while (rows_->waiting() == 7 && tk_.do_one_event()) {
  }
  EXPECT_EQ(drawn(), run(10, 4));  // then a chunk per timer
  finish();
  EXPECT_EQ(drawn(), run(10, 1));
}

// Whatever the tree held before, it ends up holding exactly the wanted rows; rows it keeps are
// the same tree items, not drawn again.
TEST_F(TreeRowsTest, OnlyTheDifferenceIsDrawn) {
  const struct {
    const char* name;
    Rows before, after;
    size_t kept;  // items of `before` still in the tree, at its end or its start
  } cases[] = {
      {"new rows on top", run(6, 1), run(8, 1), 6},
      {"oldest rows gone", run(6, 1), run(6, 3), 4},
      {"new on top, oldest gone", run(6, 1), run(8, 3), 4},
      {"a longer range", run(6, 4), run(6, 1), 3},
      {"nothing in common", run(6, 1), run(16, 12), 0},
      {"emptied", run(6, 1), {}, 0},
      {"identical rows side by side", Rows{{"a"}, {"a"}}, Rows{{"a"}, {"a"}, {"a"}}, 2},
      {"too many new rows to look past", run(3, 1), run(9, 1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rows_ = std::make_unique<TreeRows>(tk_, ".t", TreeRows::Sizes{3, 4});
    clear_tree(tk_, ".t");
    rows_->show(c.before);
    finish();
    const std::vector<std::string> old_ids = ids();
    rows_->show(c.after);
    finish();
    EXPECT_EQ(drawn(), c.after);
    const std::vector<std::string> now = ids();
    size_t kept = 0;
    for (const std::string& id : old_ids) kept += std::count(now.begin(), now.end(), id);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(TreeRowsTest, ANewListWhileRowsAreStillWaitingDropsThem) {
  rows_->show(run(10, 1));
  ASSERT_EQ(drawn(), run(10, 8));
  // Two new signals arrive before the timers drew the rest.
  rows_->show(run(12, 1));
  EXPECT_EQ(drawn(), run(12, 8));
  finish();
  EXPECT_EQ(drawn(), run(12, 1));
  // Another range while rows wait: the old waiting rows never appear.
  rows_->show(run(30, 21));
  rows_->show(run(5, 1));
  finish();
  EXPECT_EQ(drawn(), run(5, 1));
}

TEST_F(TreeRowsTest, DestroyedWithRowsWaitingLeavesNoTimerBehind) {
  rows_->show(run(10, 1));
  rows_.reset();
  bool later = false;
  tk_.after(std::chrono::milliseconds(20), [&] { later = true; });
  while (!later && tk_.do_one_event()) {
  }
  EXPECT_EQ(drawn(), run(10, 8));
}

}  // namespace
}  // namespace qv
