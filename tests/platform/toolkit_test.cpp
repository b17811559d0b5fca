// Toolkit: widgets, layouts, grid placement, controls, their notifications and journal entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/toolkit/QOBVidModelWidget.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// NaN and infinity feed the cases for bad sizes and weights. The expected results are plain
// numbers, since NaN compares unequal even to itself and an equality check against it would always
// fail.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

/// Records every notification that reaches it without a callback: "<class> from <publisher>".
class RecordingFather : public QOBCommand {
 public:
  explicit RecordingFather(const char* name = "Father") : QOBCommand(nullptr, name) {}
  // The text is built on arrival and owned here, so it stays readable after the publisher is gone.
  // The two pointers are borrowed, and the tests use them only to compare identity.
  struct Received {
    std::string line;
    QOBCommand* publisher;
    QOBNotification* notification;
  };
  // Grows in order of arrival and is emptied only by the tests. A test that runs several cases on
  // one father clears it before each, or the counts would include earlier cases.
  std::vector<Received> received;
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Received& r : received) out.push_back(r.line);
    return out;
  }

 protected:
  // A null publisher is written as "?", while the notification is dereferenced unchecked and must
  // not be null. A click on a control named "Ctl" gives "QOBVidClickNotification from Ctl".
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override {
    received.push_back({std::string(notification->IsA()) + " from " +
                            (publisher != nullptr ? publisher->GetName().ConvertToChar() : "?"),
                        publisher, notification});
    return 1;
  }
};

/// A widget that reports its destruction.
class Tracked : public QOBVidModelWidget {
 public:
  // The counter is borrowed and must outlive the widget, so tests declare it first. Because it
  // counts instead of setting a flag, it exposes a second destruction as well as a missing one.
  Tracked(QOBCommand* father, const char* name, int* destroyed)
      : QOBVidModelWidget(father, name), _destroyed(destroyed) {}
  ~Tracked() override { ++*_destroyed; }

 private:
  int* _destroyed;
};

/// A control that may be deleted directly (the toolkit's own controls end with the transaction).
class DeletableButton : public QOBVidCtlPushButton {
 public:
  DeletableButton(QOBCommand* father, const char* name)
      : QOBVidCtlPushButton(father, name, kEnabled) {}
  // Being public on this type is what lets a test write delete on a DeletableButton pointer.
  ~DeletableButton() override = default;

 private:
  // A static constant needs no object, so it can be passed to the base constructor before this
  // class has been constructed.
  static constexpr unsigned char kEnabled = 1;
};

/// Controls are made with new and end with the transaction; the fixture ends it after each test.
class ToolkitTest : public ::testing::Test {
 protected:
  // The journal stops first, so the destruction requests below are not recorded. The requests only
  // queue the widgets, and ending the transaction destroys them. The fixture's father is still
  // alive then, because members are destroyed after TearDown.
  void TearDown() override {
    QOBCallJournal::Stop();
    // Every pointer in the list must still be valid here, so a test must neither delete an owned
    // widget nor end the transaction after asking for its destruction. Asking again for one that
    // has already asked is harmless, as the request is queued once.
    for (QOBVidWidget* w : _owned) w->RequestDelayedDestruction();
    QOBTransaction::End();
  }
  // T must derive from QOBVidWidget to fit the list. Returning the same pointer with its own type
  // lets creation and registration stand in one expression.
  template <typename T>
  T* Own(T* widget) {
    _owned.push_back(widget);
    return widget;
  }
  // The button reports to the fixture's father, so its notifications land in the recorded list. It
  // is destroyed in TearDown, and callers must not delete it.
  QOBVidCtlPushButton* NewButton(const char* name, unsigned char enabled = 1) {
    return Own(new QOBVidCtlPushButton(&father, name, enabled));
  }
  /// The journal entries recorded for `operation`.
  static std::vector<std::string> Journal(const std::string& operation) {
    // The added space makes the prefix match a whole operation name. Without it,
    // "QOBVidCtlRect::SetTexture" would also pick up entries of "QOBVidCtlRect::SetTextureAlpha".
    return QOBCallJournal::EntriesStartingWith(operation + " ");
  }

  RecordingFather father;

 private:
  std::vector<QOBVidWidget*> _owned;
};

// --- identity ------------------------------------------------------------------------------

TEST_F(ToolkitTest, ClassChainsAnswerTheirDistanceToEachBase) {
  QOBVidLayGrid grid(nullptr, "Grid");
  QOBVidCtlPushButton* button = NewButton("Button");
  struct Case {
    const QOBBaseUnknown* object;
    const char* name;
    // The object's own class counts as 1 and each step towards the root adds 1. A class outside
    // the chain gives 0, so the result also works as a yes or no answer.
    int level;
  };
  // The two chains meet at QOBVidWidget, at level 4 in both, but by different routes. The grid
  // passes through QOBVidModelWidget at level 3, while the button gets there from QOBVidCtlRect,
  // so asking the button for QOBVidModelWidget gives 0.
  const Case cases[] = {
      {&grid, "QOBVidLayGrid", 1},
      {&grid, "QOBVidLayCollection", 2},
      {&grid, "QOBVidModelWidget", 3},
      {&grid, "QOBVidWidget", 4},
      {&grid, "QOBCommand", 5},
      {&grid, "QOBBaseUnknown", 6},
      {&grid, "QOBVidCtlRect", 0},
      {button, "QOBVidCtlPushButton", 1},
      {button, "QOBVidCtlButton", 2},
      {button, "QOBVidCtlRect", 3},
      {button, "QOBVidWidget", 4},
      {button, "QOBVidModelWidget", 0},
      {button->GetClickNotification(), "QOBVidClickNotification", 1},
      {button->GetMouseEntryNotification(), "QOBNotification", 2},
      {button->GetMouseMoveOverNotification(), "QOBVidMouseMoveOverNotification", 1},
      {button->GetMouseLeaveNotification(), "QOBBaseUnknown", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object->IsA()) + " / " + c.name);
    EXPECT_EQ(c.object->IsAKindOf(c.name), c.level);
  }
  EXPECT_STREQ(button->IsA(), "QOBVidCtlPushButton");
  EXPECT_STREQ(button->GetMouseLeaveNotification()->IsA(), "QOBVidMouseLeaveNotification");
}

// --- widgets -------------------------------------------------------------------------------

TEST_F(ToolkitTest, NewWidgetIsShownAndTheVisibleFlagIsStoredExactly) {
  QOBVidWidget w(nullptr, "W");
  EXPECT_EQ(w.GetVisibleFlag(), 1);
  EXPECT_TRUE(w.IsShown());
  // The values 2 and 255 show that the flag is not reduced to 0 or 1 when stored, while any
  // non-zero value counts as shown. Ending on 1 also shows that a hidden widget can be shown
  // again.
  for (unsigned char flag : {0, 2, 255, 1}) {
    w.SetVisibleFlag(flag);
    EXPECT_EQ(w.GetVisibleFlag(), flag);
    EXPECT_EQ(w.IsShown(), flag != 0);
  }
}

TEST_F(ToolkitTest, DimensionsDropBadComponentsAndLayoutSizeTakesTheLargerPerAxis) {
  struct Case {
    QOBMathPoint2Df dimension, minimum;
    QOBMathPoint2Df storedDimension, storedMinimum, layout;
  };
  // Each component is judged alone, so a bad one becomes 0 and its partner is kept. In the second
  // row (-5, 20) is stored as (0, 20) and (3, -1) as (3, 0), and the layout size is then max(0, 3)
  // = 3 by max(20, 0) = 20.
  const Case cases[] = {
      {{30, 20}, {10, 40}, {30, 20}, {10, 40}, {30, 40}},
      {{-5, 20}, {3, -1}, {0, 20}, {3, 0}, {3, 20}},
      {{kNaN, kInf}, {-kInf, 7}, {0, 0}, {0, 7}, {0, 7}},
      {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    // A new widget for each case keeps a value stored by one row from hiding a failure to store in
    // the next.
    QOBVidWidget w(nullptr, "W");
    w.SetDimension(c.dimension);
    w.SetMinimumDimension(c.minimum);
    // Exact comparison is fine here, because the expected values are small whole numbers that a
    // float holds without rounding.
    EXPECT_EQ(w.GetDimension().x, c.storedDimension.x);
    EXPECT_EQ(w.GetDimension().y, c.storedDimension.y);
    EXPECT_EQ(w.GetMinimumDimension().x, c.storedMinimum.x);
    EXPECT_EQ(w.GetMinimumDimension().y, c.storedMinimum.y);
    EXPECT_EQ(w.GetLayoutSize().x, c.layout.x);
    EXPECT_EQ(w.GetLayoutSize().y, c.layout.y);
  }
}

TEST_F(ToolkitTest, DelayedDestructionAskedTwiceDestroysOnceAtTheTransactionEnd) {
  int destroyed = 0;
  auto* w = new Tracked(&father, "Once", &destroyed);
  // The count is taken relative to this point, so the test does not depend on what else is already
  // waiting in the shared transaction.
  const int pendingBefore = QOBTransaction::PendingCount();
  EXPECT_FALSE(w->IsDestructionRequested());
  w->RequestDelayedDestruction();
  // The second request must add no entry. A widget queued twice would be destroyed twice when the
  // transaction ends.
  w->RequestDelayedDestruction();
  EXPECT_TRUE(w->IsDestructionRequested());
  EXPECT_EQ(QOBTransaction::PendingCount(), pendingBefore + 1);
  EXPECT_EQ(destroyed, 0);  // still usable until the end
  w->SetVisibleFlag(0);
  // Ending the transaction runs the destructor and empties the queue, which is why the last check
  // expects exactly 0 and not the earlier count. The pointer must not be used after this call.
  QOBTransaction::End();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(QOBTransaction::PendingCount(), 0);
}

TEST_F(ToolkitTest, DeletingAWidgetThatAskedForDelayedDestructionWithdrawsIt) {
  int destroyed = 0;
  auto* w = new Tracked(&father, "Early", &destroyed);
  const int pendingBefore = QOBTransaction::PendingCount();
  w->RequestDelayedDestruction();
  ASSERT_EQ(QOBTransaction::PendingCount(), pendingBefore + 1);
  // The destructor has to take the pending request back. If the entry stayed, ending the
  // transaction would work on a freed widget, and the counter would be at risk of passing 1.
  delete w;
  EXPECT_EQ(QOBTransaction::PendingCount(), pendingBefore);
  QOBTransaction::End();
  EXPECT_EQ(destroyed, 1);
}

// --- layout collections --------------------------------------------------------------------

TEST_F(ToolkitTest, SetConstraintsRefusesNullItselfAndItsAncestorLayouts) {
  // The layouts are declared from the outside in, so at the end of the test the innermost is
  // destroyed first and each one leaves a parent that still exists.
  QOBVidLayCollection outer(nullptr, "Outer");
  QOBVidLayCollection middle(nullptr, "Middle");
  QOBVidLayCollection inner(nullptr, "Inner");
  const QOBVidLayConstraints any;
  ASSERT_EQ(outer.SetConstraints(&middle, any), S_OK);
  ASSERT_EQ(middle.SetConstraints(&inner, any), S_OK);
  // Null and the layout itself are refused, and so is any layout above it at whatever depth:
  // middle is the direct parent and outer the one beyond. Accepting either would close the parent
  // chain into a loop.
  EXPECT_EQ(inner.SetConstraints(nullptr, any), E_FAIL);
  EXPECT_EQ(inner.SetConstraints(&inner, any), E_FAIL);
  EXPECT_EQ(inner.SetConstraints(&middle, any), E_FAIL);
  EXPECT_EQ(inner.SetConstraints(&outer, any), E_FAIL);
  EXPECT_EQ(inner.GetChildCount(), 0);
  EXPECT_EQ(middle.GetParentLayout(), &outer);  // refusals moved nothing
  EXPECT_EQ(outer.GetParentLayout(), nullptr);
}

TEST_F(ToolkitTest, ChildrenKeepTheirOrderMoveBetweenLayoutsAndAreRemovedOnce) {
  // Both layouts are declared before the widgets, so the widgets are destroyed first and leave
  // layouts that are still alive.
  QOBVidLayCollection first(nullptr, "First");
  QOBVidLayCollection second(nullptr, "Second");
  QOBVidWidget a(nullptr, "A"), b(nullptr, "B"), c(nullptr, "C");
  const QOBVidLayConstraints any;
  for (QOBVidWidget* w : {&a, &b, &c}) ASSERT_EQ(first.SetConstraints(w, any), S_OK);
  EXPECT_EQ(first.SetConstraints(&b, any), S_OK);  // already here: stays in place
  ASSERT_EQ(first.GetChildCount(), 3);
  EXPECT_EQ(first.GetChild(1), &b);

  // Adding a widget to a second layout takes it out of the first, so a widget has one parent at a
  // time. The first layout closes the gap: B moves from index 1 to 0 and C from 2 to 1.
  ASSERT_EQ(second.SetConstraints(&a, any), S_OK);
  EXPECT_EQ(a.GetParentLayout(), &second);
  EXPECT_EQ(first.GetChildCount(), 2);
  EXPECT_EQ(first.GetChild(0), &b);
  EXPECT_EQ(first.GetChild(1), &c);
  // Index 2 now equals the count and is one past the end. Indexes outside the range, on either
  // side, give null.
  EXPECT_EQ(first.GetChild(2), nullptr);
  EXPECT_EQ(first.GetChild(-1), nullptr);

  // S_FALSE means there was nothing to remove, whether the widget sits elsewhere, was already
  // removed or is null. It counts as a success code for the SUCCEEDED macro, so code that needs to
  // tell the two apart must compare the value itself.
  EXPECT_EQ(first.RemoveChild(&a), S_FALSE);  // it is in the other one now
  EXPECT_EQ(first.RemoveChild(&c), S_OK);
  EXPECT_EQ(first.RemoveChild(&c), S_FALSE);
  EXPECT_EQ(first.RemoveChild(nullptr), S_FALSE);
  EXPECT_EQ(c.GetParentLayout(), nullptr);
  EXPECT_EQ(first.GetChildCount(), 1);
}

TEST_F(ToolkitTest, DestroyedChildLeavesItsLayoutAndItsGridCell) {
  QOBVidLayGrid grid(nullptr, "Grid");
  QOBVidWidget kept(nullptr, "Kept");
  auto* gone = new QOBVidWidget(nullptr, "Gone");
  gone->SetDimension(QOBMathPoint2Df(50, 60));
  kept.SetDimension(QOBMathPoint2Df(5, 6));
  // The arguments are row, column, row span and column span, then the left, right, top and bottom
  // attachments.
  grid.SetConstraints(gone, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  grid.SetConstraints(&kept, QOBVidLayGridConstraints(1, 1, 1, 1, 1, 1, 1, 1));
  // The two widgets lie on a diagonal, so both columns count: 50 + 5 = 55.
  ASSERT_EQ(grid.GetLayoutSize().x, 55.0f);
  // Destroying the widget must drop it from the child list and also drop its cell record. With the
  // record left behind, the size would go on counting the 50 by 60 cell or read a freed widget.
  delete gone;
  ASSERT_EQ(grid.GetChildCount(), 1);
  EXPECT_EQ(grid.GetChild(0), &kept);
  EXPECT_EQ(grid.GetLayoutSize().x, 5.0f);  // the cell record went with it
  EXPECT_EQ(grid.GetLayoutSize().y, 6.0f);
}

TEST_F(ToolkitTest, DestroyedLayoutLetsItsChildrenGoWithoutDestroyingThem) {
  int destroyed = 0;
  // This child lives on the stack, so a layout that destroyed its children would end it a second
  // time when the test returns. The layout only refers to its children and does not own them.
  Tracked child(nullptr, "Child", &destroyed);
  auto* grid = new QOBVidLayGrid(nullptr, "Grid");
  auto* nested = new QOBVidLayGrid(nullptr, "Nested");
  grid->SetConstraints(&child, QOBVidLayGridConstraints(0, 0, 1, 1, 0, 0, 0, 0));
  grid->SetConstraints(nested, QOBVidLayGridConstraints(0, 1, 1, 1, 0, 0, 0, 0));
  // The layout must clear the parent pointer of each child as it goes. Otherwise the nested grid,
  // deleted last, would try to leave a parent that no longer exists.
  delete grid;
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(child.GetParentLayout(), nullptr);
  EXPECT_EQ(nested->GetParentLayout(), nullptr);
  delete nested;  // no layout left to leave
}

// --- grid ----------------------------------------------------------------------------------

class GridTest : public ToolkitTest {
 protected:
  // The fixture owns the widget and the caller gets a borrowed pointer. That pointer stays valid
  // as more children are added, since growth of the vector moves the owning pointers and not the
  // widgets.
  QOBVidWidget* Child(const char* name, float width, float height) {
    _children.push_back(std::make_unique<QOBVidWidget>(nullptr, name));
    _children.back()->SetDimension(QOBMathPoint2Df(width, height));
    return _children.back().get();
  }
  static QOBVidRect Rect(const QOBVidLayGrid& grid, const QOBVidWidget* child,
                         const QOBVidRect& area) {
    // Starting from -1 makes an output that was left unwritten fail the later comparisons, as no
    // test expects a negative field. The check below is an EXPECT because the fatal ASSERT form
    // cannot be used in a function that returns a value.
    QOBVidRect out{-1, -1, -1, -1};
    EXPECT_TRUE(grid.ComputeChildRect(child, area, out));
    return out;
  }
  QOBVidLayGrid grid{nullptr, "Grid"};

 private:
  // Declared after the grid, so it is destroyed before it, and each child leaves a grid that still
  // exists.
  std::vector<std::unique_ptr<QOBVidWidget>> _children;
};

// As a macro, it reports a failure at the line of the test that uses it. The first argument is
// expanded four times, so a call passed there runs once per field and must give the same answer
// each time. The do-while makes the whole a single statement.
#define EXPECT_RECT(r, ex, ey, ew, eh) \
  do {                                 \
    EXPECT_FLOAT_EQ((r).x, ex);        \
    EXPECT_FLOAT_EQ((r).y, ey);        \
    EXPECT_FLOAT_EQ((r).width, ew);    \
    EXPECT_FLOAT_EQ((r).height, eh);   \
  } while (0)

TEST_F(GridTest, LayoutSizeSumsTheLargestChildOfEachRowAndColumnAndHonoursItsOwnSize) {
  grid.SetConstraints(Child("A", 10, 5), QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  grid.SetConstraints(Child("B", 30, 8), QOBVidLayGridConstraints(1, 0, 1, 1, 1, 1, 1, 1));
  // Column 1 has no child and takes no width, so a gap in the column numbers costs nothing. C
  // shares row 1 with B, and the taller of the two, 20 against 8, sets the row height.
  grid.SetConstraints(Child("C", 4, 20), QOBVidLayGridConstraints(1, 2, 1, 1, 1, 1, 1, 1));
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().x, 34.0f);  // column 0: 30, column 2: 4
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().y, 25.0f);  // row 0: 5, row 1: 20
  // The grid's own minimum is compared with the content on each axis separately: max(34, 50) = 50
  // across and max(25, 1) = 25 down.
  grid.SetMinimumDimension(QOBMathPoint2Df(50, 1));
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().x, 50.0f);
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().y, 25.0f);
}

TEST_F(GridTest, WeightsShareTheSpareRoomInProportion) {
  struct Case {
    float weight0, weight1;
    float width0, width1;  // expected column widths in a 100-pixel area
  };
  const Case cases[] = {
      {1, 3, 30, 70},      // spare 80: 20 and 60
      {1, 1, 50, 50},      //
      {0, 2, 10, 90},      // all to column 1
      {0, 0, 10, 10},      // no weight: natural sizes, the rest unused
      {-4, kNaN, 10, 10},  // bad weights count as 0
      {kInf, 1, 10, 90},   //
  };
  // Both columns are 10 wide by nature, so a 100-pixel area leaves 80 to share. Weights 1 and 3
  // split it into 20 and 60, giving columns of 30 and 70.
  QOBVidWidget* left = Child("L", 10, 10);
  QOBVidWidget* right = Child("R", 10, 10);
  grid.SetConstraints(left, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  grid.SetConstraints(right, QOBVidLayGridConstraints(0, 1, 1, 1, 1, 1, 1, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.weight0) + " " + std::to_string(c.weight1));
    // One grid serves all the cases, so both weights are set on every pass and replace those of
    // the case before.
    grid.SetColumnWeight(0, c.weight0);
    grid.SetColumnWeight(1, c.weight1);
    // The origin is not zero, which shows that the area's offset is added to the results: with
    // weights 1 and 3 the right child starts at 5 + 30 = 35. The height equals the natural height,
    // so the rows have nothing to share.
    const QOBVidRect area{5, 7, 100, 10};
    EXPECT_RECT(Rect(grid, left, area), 5.0f, 7.0f, c.width0, 10.0f);
    EXPECT_RECT(Rect(grid, right, area), 5.0f + c.width0, 7.0f, c.width1, 10.0f);
  }
  EXPECT_EQ(grid.GetColumnWeight(0), 0.0f);  // the infinite weight was stored as 0
  EXPECT_EQ(grid.GetColumnWeight(1), 1.0f);
  // A column that was given no weight answers 0, the same as one that takes no share.
  EXPECT_EQ(grid.GetColumnWeight(7), 0.0f);
}

TEST_F(GridTest, AnAreaSmallerThanTheNaturalSizeKeepsTheNaturalSizes) {
  QOBVidWidget* a = Child("A", 40, 10);
  QOBVidWidget* b = Child("B", 40, 10);
  grid.SetConstraints(a, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  grid.SetConstraints(b, QOBVidLayGridConstraints(0, 1, 1, 1, 1, 1, 1, 1));
  grid.SetColumnWeight(0, 1);
  // The columns need 80 and the area offers 50. The missing 30 is not taken from the weighted
  // column, so B still starts at 40 and reaches 80, beyond the edge of the area.
  EXPECT_RECT(Rect(grid, b, QOBVidRect{0, 0, 50, 10}), 40.0f, 0.0f, 40.0f, 10.0f);
}

TEST_F(GridTest, AttachmentsStretchPinOrCentreTheChildInItsCell) {
  struct Case {
    unsigned char left, right, top, bottom;
    QOBVidRect expected;
  };
  // On each axis, both sides attached stretch the child over the cell, one side pins it there at
  // its natural size, and none centres it: (100 - 20) / 2 = 40 and (50 - 10) / 2 = 20. Pinned to
  // the far sides it starts at 100 - 20 = 80 and 50 - 10 = 40. The values 2 and 9 show that any
  // non-zero flag counts as attached.
  const Case cases[] = {
      {1, 1, 1, 1, {0, 0, 100, 50}},  {1, 0, 1, 0, {0, 0, 20, 10}},  {0, 1, 0, 1, {80, 40, 20, 10}},
      {0, 0, 0, 0, {40, 20, 20, 10}}, {2, 0, 0, 9, {0, 40, 20, 10}}, {1, 1, 0, 0, {0, 20, 100, 10}},
  };
  QOBVidWidget* child = Child("C", 20, 10);
  // The weights make the only cell fill the whole 100 by 50 area. Without them the cell would be
  // as large as the child, and every combination of attachments would give the same rectangle.
  grid.SetRowWeight(0, 1);
  grid.SetColumnWeight(0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + std::to_string(c.right) + std::to_string(c.top) +
                 std::to_string(c.bottom));
    // Setting constraints again for a child already in the grid replaces its cell record.
    grid.SetConstraints(child,
                        QOBVidLayGridConstraints(0, 0, 1, 1, c.left, c.right, c.top, c.bottom));
    const QOBVidRect& e = c.expected;
    EXPECT_RECT(Rect(grid, child, QOBVidRect{0, 0, 100, 50}), e.x, e.y, e.width, e.height);
  }
  EXPECT_EQ(grid.GetChildCount(), 1);  // updated, not added again
}

TEST_F(GridTest, HiddenChildTakesNoRoomAndHasNoRectangle) {
  QOBVidWidget* shown = Child("Shown", 10, 10);
  QOBVidWidget* hidden = Child("Hidden", 70, 70);
  QOBVidWidget* stranger = Child("Stranger", 1, 1);
  grid.SetConstraints(hidden, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  grid.SetConstraints(shown, QOBVidLayGridConstraints(0, 1, 1, 1, 1, 1, 1, 1));
  // With its only child hidden, column 0 shrinks to nothing and the shown child in column 1 starts
  // at x = 0. The hidden widget stays in the grid and keeps its cell for when it is shown again.
  hidden->SetVisibleFlag(0);
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().x, 10.0f);
  EXPECT_RECT(Rect(grid, shown, QOBVidRect{0, 0, 10, 10}), 0.0f, 0.0f, 10.0f, 10.0f);
  QOBVidRect untouched{1, 2, 3, 4};
  // No rectangle is given for a hidden child, a widget that was not added to this grid, or null.
  // Callers must check the result before using the output.
  EXPECT_FALSE(grid.ComputeChildRect(hidden, QOBVidRect{0, 0, 10, 10}, untouched));
  EXPECT_FALSE(grid.ComputeChildRect(stranger, QOBVidRect{0, 0, 10, 10}, untouched));
  EXPECT_FALSE(grid.ComputeChildRect(nullptr, QOBVidRect{0, 0, 10, 10}, untouched));
  hidden->SetVisibleFlag(3);  // any non-zero flag shows it again
  // Both columns count again: 70 + 10 = 80.
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().x, 80.0f);
}

TEST_F(GridTest, ASpanningChildAddsItsShortfallToTheLastTrackOfItsSpan) {
  QOBVidWidget* wide = Child("Wide", 50, 5);
  QOBVidWidget* first = Child("First", 10, 5);
  QOBVidWidget* after = Child("After", 10, 5);
  // The spanning child is added first, although its shortfall depends on children added later.
  // Sizing therefore cannot simply follow the order of insertion: the single-cell children give
  // columns 0 and 1 widths of 10 and 0, and only then is the missing 50 - 10 = 40 added to column
  // 1.
  grid.SetConstraints(wide, QOBVidLayGridConstraints(0, 0, 1, 2, 1, 1, 1, 1));
  grid.SetConstraints(first, QOBVidLayGridConstraints(1, 0, 1, 1, 1, 1, 1, 1));
  QOBVidWidget* second = Child("Second", 0, 5);
  grid.SetConstraints(after, QOBVidLayGridConstraints(1, 2, 1, 1, 1, 1, 1, 1));
  grid.SetConstraints(second, QOBVidLayGridConstraints(2, 1, 1, 1, 1, 1, 1, 1));
  // The area equals the natural size of the grid, so no spare room blurs the effect of the span.
  const QOBVidRect area{0, 0, 60, 15};
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().x, 60.0f);  // 10 + 40 + 10
  EXPECT_RECT(Rect(grid, wide, area), 0.0f, 0.0f, 50.0f, 5.0f);
  EXPECT_RECT(Rect(grid, after, area), 50.0f, 5.0f, 10.0f, 5.0f);
  EXPECT_RECT(Rect(grid, second, area), 10.0f, 10.0f, 40.0f, 5.0f);  // column 1 took the 40
}

// The layout size of a few cells and of many cells (past the small grids' fast path) comes
// from the same sizing: a diagonal of children, then one child spanning every column that is
// wider than all of them.
TEST_F(GridTest, LayoutSizeIsTheSameSizingForFewAndManyCells) {
  // Each grid is measured with n cells and again with the spanning child added, so the run covers
  // 3, 4, 7, 8, 9, 10, 20 and 21 cells.
  for (int n : {3, 7, 8, 9, 20}) {
    SCOPED_TRACE(n);
    // The grid is destroyed at the end of each pass while its children stay with the fixture, so
    // it must let them go.
    QOBVidLayGrid g(nullptr, "G");
    float width = 0.0f;
    float height = 0.0f;
    for (int i = 0; i < n; ++i) {
      const float w = static_cast<float>(i + 1);
      // Child i has row i and column i to itself, so both totals are plain sums. For n = 3 the
      // widths are 1 + 2 + 3 = 6 and the heights 2 + 4 + 6 = 12.
      g.SetConstraints(Child("Cell", w, 2 * w), QOBVidLayGridConstraints(i, i, 1, 1, 1, 1, 1, 1));
      width += w;
      height += 2 * w;
    }
    EXPECT_FLOAT_EQ(g.GetLayoutSize().x, width);
    EXPECT_FLOAT_EQ(g.GetLayoutSize().y, height);
    // The spanning child gets a row of its own below the diagonal and is 5 wider than all the
    // columns together. For n = 3 the size grows from 6 by 12 to 11 by 13.
    g.SetConstraints(Child("Span", width + 5, 1), QOBVidLayGridConstraints(n, 0, 1, n, 1, 1, 1, 1));
    EXPECT_FLOAT_EQ(g.GetLayoutSize().x, width + 5);
    EXPECT_FLOAT_EQ(g.GetLayoutSize().y, height + 1);
    // The rectangles, from the map-based sizing, agree: the last column took the shortfall.
    const QOBVidRect area{0, 0, width + 5, height + 1};
    QOBVidRect last{};
    // Children keep their order of insertion, so index n - 1 is the last one on the diagonal and
    // the spanning child follows it. For n = 3 it starts at 6 - 3 = 3 and is 3 + 5 = 8 wide.
    ASSERT_TRUE(g.ComputeChildRect(g.GetChild(n - 1), area, last));
    EXPECT_FLOAT_EQ(last.x, width - static_cast<float>(n));
    EXPECT_FLOAT_EQ(last.width, static_cast<float>(n) + 5);
  }
}

TEST_F(GridTest, CellValuesAreNormalisedAndOtherConstraintsFillCellZero) {
  QOBVidWidget* odd = Child("Odd", 10, 10);
  QOBVidWidget* plain = Child("Plain", 10, 10);
  // A negative row or column becomes 0 and a span below 1 becomes 1, while the attachments are
  // kept as given.
  grid.SetConstraints(odd, QOBVidLayGridConstraints(-3, -1, 0, -7, 0, 1, 0, 1));
  // Constraints of the base type carry no cell, so the child goes to row 0, column 0 with all four
  // sides attached. That cell is already taken by the other child, and both keep their records.
  grid.SetConstraints(plain, QOBVidLayConstraints());
  // The record is fetched after both children are in place and is not used once the child is
  // removed. After the removal the same question gives null, as it does for a widget that is no
  // child.
  const QOBVidLayGridConstraints* c = grid.GetChildConstraints(odd);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->row, 0);
  EXPECT_EQ(c->column, 0);
  EXPECT_EQ(c->rowSpan, 1);
  EXPECT_EQ(c->columnSpan, 1);
  EXPECT_EQ(c->attachRight, 1);
  const QOBVidLayGridConstraints* p = grid.GetChildConstraints(plain);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->row, 0);
  EXPECT_EQ(p->column, 0);
  EXPECT_TRUE(p->attachLeft && p->attachRight && p->attachTop && p->attachBottom);
  EXPECT_EQ(grid.GetChildConstraints(&grid), nullptr);
  grid.RemoveChild(odd);
  EXPECT_EQ(grid.GetChildConstraints(odd), nullptr);
}

TEST_F(GridTest, NestedGridReportsItsChildrenToTheOuterGrid) {
  auto* inner = new QOBVidLayGrid(nullptr, "Inner");
  // The inner grid is still empty when it is added. Its child comes later and the outer size
  // follows without a further call on the outer grid, so the size cannot be fixed at the time of
  // adding.
  grid.SetConstraints(inner, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 0, 1, 0));
  inner->SetConstraints(Child("Deep", 12, 9), QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().x, 12.0f);
  EXPECT_FLOAT_EQ(grid.GetLayoutSize().y, 9.0f);
  EXPECT_RECT(Rect(grid, inner, QOBVidRect{0, 0, 100, 100}), 0.0f, 0.0f, 12.0f, 9.0f);
  // Two links end here: the inner grid leaves the outer one, and its own child, which belongs to
  // the fixture, is let go.
  delete inner;
  EXPECT_EQ(grid.GetChildCount(), 0);
}

// --- controls ------------------------------------------------------------------------------

TEST_F(ToolkitTest, NotificationsAreTheSameObjectsAndReachTheFatherFromTheControl) {
  QOBVidCtlPushButton* button = NewButton("Ctl");
  using Getter = QOBNotification* (QOBVidCtlButton::*)() const;
  struct Case {
    // A pointer to a const getter of the base class, so one loop can check all four getters on a
    // push button.
    Getter getter;
    QOBVidPointerEvent event;
    const char* line;
  };
  const Case cases[] = {
      {&QOBVidCtlButton::GetMouseEntryNotification, QOBVidPointerEntry,
       "QOBVidMouseEntryNotification from Ctl"},
      {&QOBVidCtlButton::GetMouseMoveOverNotification, QOBVidPointerMoveOver,
       "QOBVidMouseMoveOverNotification from Ctl"},
      {&QOBVidCtlButton::GetMouseLeaveNotification, QOBVidPointerLeave,
       "QOBVidMouseLeaveNotification from Ctl"},
      {&QOBVidCtlButton::GetClickNotification, QOBVidPointerClick,
       "QOBVidClickNotification from Ctl"},
  };
  std::vector<QOBNotification*> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The parentheses are required, because a function call binds tighter than the ->* operator.
    QOBNotification* n = (button->*c.getter)();
    ASSERT_NE(n, nullptr);
    // Listeners register with the notification pointer, so repeated calls must give the same
    // object. The recorded pointer is compared with it below for the same reason.
    EXPECT_EQ((button->*c.getter)(), n);
    EXPECT_EQ(n->GetArgument(), 0);
    seen.push_back(n);
    father.received.clear();
    button->DeliverPointerEvent(c.event);
    // A fatal check, because the lines below index the first element.
    ASSERT_EQ(father.received.size(), 1u);
    EXPECT_EQ(father.received[0].line, c.line);
    EXPECT_EQ(father.received[0].publisher, button);
    EXPECT_EQ(father.received[0].notification, n);
  }
  // std::unique finds only neighbouring duplicates, so the pointers are sorted first. It returns
  // the end iterator when nothing was dropped, which means that all of them differ.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());  // four distinct objects
  // Another control has notifications of its own.
  EXPECT_NE(NewButton("Other")->GetClickNotification(), button->GetClickNotification());
}

TEST_F(ToolkitTest, OrphanControlRaisesToNobody) {
  auto* orphan = Own(new QOBVidCtlPushButton(nullptr, "Orphan", 1));
  // Without a father the event must pass harmlessly. A bare click event does not alter the visual
  // state either, so the control stays normal.
  orphan->DeliverPointerEvent(QOBVidPointerClick);
  EXPECT_THAT(father.received, IsEmpty());
  EXPECT_EQ(orphan->GetVisualState(), QOBVidStateNormal);
}

struct Step {
  QOBVidPointerEvent event;
  // Passed along with the event. In the steps below only the release comes with both values, since
  // that is where it decides between a click and none.
  bool over;
};
struct PointerCase {
  // Becomes the last part of the generated test name, so it must be unique and use only letters
  // and digits, as GoogleTest requires.
  const char* name;
  std::vector<Step> steps;
  // This and the two flags are what is expected after the last step. States passed through on the
  // way are not checked.
  QOBVidState state;
  bool pressed, pointerOver;
  // Bare class names in the order they must arrive.
  std::vector<std::string> raised;
};

class PointerTest : public ToolkitTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(PointerTest, EventsMoveTheVisualStateAndRaiseTheirNotifications) {
  const PointerCase& c = GetParam();
  QOBVidCtlPushButton* button = NewButton("B");
  // All steps go to one button, so each starts from the state the previous one left.
  for (const Step& s : c.steps) button->DeliverPointerEvent(s.event, s.over);
  EXPECT_EQ(button->GetVisualState(), c.state);
  EXPECT_EQ(button->IsPressed(), c.pressed);
  EXPECT_EQ(button->IsPointerOver(), c.pointerOver);
  std::vector<std::string> raised;
  // Cuts each recorded line at its first space: "QOBVidClickNotification from B" becomes
  // "QOBVidClickNotification".
  for (const std::string& line : father.Lines()) raised.push_back(line.substr(0, line.find(' ')));
  EXPECT_THAT(raised, ElementsAreArray(c.raised));
}

constexpr Step kEntry{QOBVidPointerEntry, true};
constexpr Step kMove{QOBVidPointerMoveOver, true};
// Carries true as well, yet the cases expect the pointer to be gone after it, so for a leave the
// event itself decides.
constexpr Step kLeave{QOBVidPointerLeave, true};
constexpr Step kPress{QOBVidPointerPress, true};
constexpr Step kReleaseOver{QOBVidPointerRelease, true};
constexpr Step kReleaseElsewhere{QOBVidPointerRelease, false};
constexpr Step kClick{QOBVidPointerClick, true};
// Stands for an event the control does not handle: the case using it expects no notification and
// an unchanged state.
constexpr Step kUnknown{static_cast<QOBVidPointerEvent>(42), true};
const char* const kEntryN = "QOBVidMouseEntryNotification";
const char* const kMoveN = "QOBVidMouseMoveOverNotification";
const char* const kLeaveN = "QOBVidMouseLeaveNotification";
const char* const kClickN = "QOBVidClickNotification";

// A press raises nothing itself, and a click needs both a press and a release over the control.
// Leaving while pressed keeps the pressed state, so coming back can still complete the click:
// entry, press, leave, entry and release raise entry, leave, entry and click. A release elsewhere
// ends the press without one. Click events delivered directly are raised one for one and move no
// state.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PointerTest,
    ::testing::Values(
        PointerCase{"Nothing", {}, QOBVidStateNormal, false, false, {}},
        PointerCase{"Entry", {kEntry}, QOBVidStateHighlighted, false, true, {kEntryN}},
        PointerCase{"EntryMoveLeave",
                    {kEntry, kMove, kLeave},
                    QOBVidStateNormal,
                    false,
                    false,
                    {kEntryN, kMoveN, kLeaveN}},
        PointerCase{"Press", {kEntry, kPress}, QOBVidStatePressed, true, true, {kEntryN}},
        PointerCase{"PressRelease",
                    {kEntry, kPress, kReleaseOver},
                    QOBVidStateHighlighted,
                    false,
                    true,
                    {kEntryN, kClickN}},
        PointerCase{"LeaveWhilePressedKeepsPressed",
                    {kEntry, kPress, kLeave},
                    QOBVidStatePressed,
                    true,
                    false,
                    {kEntryN, kLeaveN}},
        PointerCase{"ReleaseElsewhereIsNoClick",
                    {kEntry, kPress, kLeave, kReleaseElsewhere},
                    QOBVidStateNormal,
                    false,
                    false,
                    {kEntryN, kLeaveN}},
        PointerCase{"BackOverWhilePressedThenRelease",
                    {kEntry, kPress, kLeave, kEntry, kReleaseOver},
                    QOBVidStateHighlighted,
                    false,
                    true,
                    {kEntryN, kLeaveN, kEntryN, kClickN}},
        PointerCase{"ReleaseWithoutPress",
                    {kEntry, kReleaseOver},
                    QOBVidStateHighlighted,
                    false,
                    true,
                    {kEntryN}},
        PointerCase{"Click", {kClick, kClick}, QOBVidStateNormal, false, false, {kClickN, kClickN}},
        PointerCase{"UnknownEvent", {kUnknown}, QOBVidStateNormal, false, false, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ToolkitTest, DisabledControlShowsStateThreeAndIgnoresInput) {
  QOBVidCtlPushButton* born = NewButton("Born", 0);
  QOBVidCtlPushButton* later = NewButton("Later", 7);  // any non-zero flag is enabled
  EXPECT_TRUE(later->IsEnabled());
  // Brings the control to the pressed state first, so that disabling it has a press to drop.
  later->DeliverPointerEvent(QOBVidPointerEntry);
  later->DeliverPointerEvent(QOBVidPointerPress);
  later->SetEnabled(false);
  EXPECT_FALSE(later->IsPressed());
  // Both ways of becoming disabled, at construction and later, must behave alike.
  for (QOBVidCtlPushButton* b : {born, later}) {
    SCOPED_TRACE(b->GetName().ConvertToChar());
    // The second button raised an entry notification while it was still enabled, which would
    // otherwise be counted here.
    father.received.clear();
    EXPECT_FALSE(b->IsEnabled());
    for (QOBVidPointerEvent e : {QOBVidPointerEntry, QOBVidPointerMoveOver, QOBVidPointerPress,
                                 QOBVidPointerRelease, QOBVidPointerLeave, QOBVidPointerClick})
      b->DeliverPointerEvent(e);
    EXPECT_EQ(b->GetVisualState(), QOBVidStateDisabled);
    EXPECT_FALSE(b->IsPressed());
    EXPECT_THAT(father.received, IsEmpty());
  }
  // The events ignored while disabled must leave no trace: although an entry and a press were
  // delivered, enabling gives the normal state and not the highlighted or pressed one.
  born->SetEnabled(true);
  EXPECT_EQ(born->GetVisualState(), QOBVidStateNormal);
  born->DeliverPointerEvent(QOBVidPointerClick);
  EXPECT_THAT(father.Lines(), ElementsAre("QOBVidClickNotification from Born"));
}

TEST_F(ToolkitTest, LooksAreKeptPerStateAndUnknownStatesGiveTheDefaultLook) {
  QOBVidCtlPushButton* button = NewButton("Looks");
  // Every state gets values of its own, so a look stored under the wrong state shows up. State 2
  // gets the colour 30, 31, 32, 33, the texture "t2.png" and the alpha 30.
  for (int s = 0; s < QOBVidStateCount; ++s) {
    const auto state = static_cast<QOBVidState>(s);
    const auto k = static_cast<unsigned char>(10 * (s + 1));
    button->SetColor(k, k + 1, k + 2, k + 3, state);
    button->SetTexture(("t" + std::to_string(s) + ".png").c_str(), state);
    button->SetTextureAlpha(k, state);
  }
  // Kept as a lambda because it runs twice, once after the looks are set and again after the
  // writes to unknown states.
  const auto expectKnownLooks = [&] {
    for (int s = 0; s < QOBVidStateCount; ++s) {
      SCOPED_TRACE(s);
      const QOBVidLook& look = button->GetLook(static_cast<QOBVidState>(s));
      const auto k = static_cast<unsigned char>(10 * (s + 1));
      // The extra parentheses keep the commas inside the braces from splitting the macro's
      // arguments.
      EXPECT_EQ(look.color, (QOBVidColor{k, static_cast<unsigned char>(k + 1),
                                         static_cast<unsigned char>(k + 2),
                                         static_cast<unsigned char>(k + 3)}));
      EXPECT_TRUE(look.texture == ("t" + std::to_string(s) + ".png").c_str());
      EXPECT_EQ(look.textureAlpha, k);
    }
  };
  expectKnownLooks();
  const QOBVidLook fresh;
  // The values -1 and 4 lie just outside the known states 0 to 3. Setters must drop such a write:
  // the default look they read back is shared, so a stored value would show up for every other
  // unknown state.
  for (int bad : {-1, 4, 9, 1 << 20}) {
    SCOPED_TRACE(bad);
    const auto state = static_cast<QOBVidState>(bad);
    button->SetColor(1, 2, 3, 4, state);
    button->SetTexture("bad.png", state);
    button->SetTextureAlpha(5, state);
    const QOBVidLook& look = button->GetLook(state);
    EXPECT_EQ(look.color, fresh.color);
    EXPECT_TRUE(look.texture.IsEmpty());
    EXPECT_EQ(look.textureAlpha, 255);
    EXPECT_EQ(&look, &button->GetLook(static_cast<QOBVidState>(-7)));  // one shared default
  }
  expectKnownLooks();  // unknown states reached none of the known ones
  // A control that was given no colours starts light grey and opaque, whatever was set on the
  // other button.
  EXPECT_EQ(NewButton("Fresh")->GetLook(QOBVidStatePressed).color,
            (QOBVidColor{192, 192, 192, 255}));
}

TEST_F(ToolkitTest, LabelTooltipAndCursorAreKept) {
  QOBVidCtlPushButton* button = NewButton("Text");
  // A new button starts with cursor 1 and an empty label.
  EXPECT_EQ(button->GetOverCursorInt(), 1u);
  EXPECT_TRUE(button->GetLabel().IsEmpty());
  button->SetLabel("Accept");
  button->SetTooltip("Takes the selection");
  button->SetOverCursorInt(7);
  EXPECT_TRUE(button->GetLabel() == "Accept");
  EXPECT_TRUE(button->GetTooltip() == "Takes the selection");
  EXPECT_EQ(button->GetOverCursorInt(), 7u);
}

/// A father whose click callback runs arbitrary code.
class ActingFather : public QOBCommand {
 public:
  ActingFather() : QOBCommand(nullptr, "Acting") {}
  // Must be set before a click is delivered, as calling an empty std::function throws.
  std::function<void()> onClick;
  void Listen(QOBVidCtlButton* control) {
    // Registers for the click notification object of this one control, so clicks of other controls
    // do not reach the method. The cast turns a pointer to a member of this class into the general
    // method type, which is valid only while the method is called on an ActingFather.
    AddAnalyseNotificationCB(control, control->GetClickNotification(),
                             static_cast<QOBAnalyseNotificationMethod>(&ActingFather::Clicked),
                             nullptr);
  }

 private:
  void Clicked(QOBCommand*, QOBNotification*, void*) { onClick(); }
};

TEST_F(ToolkitTest, CallbackMayChangeOrEndTheControlWhileItsClickIsDelivered) {
  ActingFather acting;
  auto* control = Own(new QOBVidCtlPushButton(&acting, "Ctl", 1));
  int destroyed = 0;
  // A second widget under the same father, deleted while the click is being delivered, so the
  // delivery has to survive losing a widget other than the publisher.
  auto* bystander = new Tracked(&acting, "Bystander", &destroyed);
  acting.Listen(control);
  // Captures by reference, so the locals must live as long as clicks can arrive. It may run only
  // once, since a second click would delete the bystander again.
  acting.onClick = [&] {
    control->SetEnabled(false);
    control->RequestDelayedDestruction();
    delete bystander;
  };
  control->DeliverPointerEvent(QOBVidPointerEntry);
  control->DeliverPointerEvent(QOBVidPointerPress);
  control->DeliverPointerEvent(QOBVidPointerRelease, true);
  // The release showed state 1 before raising the click; the callback's change stands.
  EXPECT_EQ(control->GetVisualState(), QOBVidStateDisabled);
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(control->IsDestructionRequested());
}

TEST_F(ToolkitTest, CallbackMayDeleteTheControlDuringItsOwnClick) {
  ActingFather acting;
  // Not handed to Own, because TearDown would then use the pointer after the callback has deleted
  // the control.
  auto* control = new DeletableButton(&acting, "Doomed");
  acting.Listen(control);
  int calls = 0;
  // The control is destroyed while its own DeliverPointerEvent is still running. After raising the
  // click, that method must therefore return without touching any member.
  acting.onClick = [&] {
    ++calls;
    delete control;
  };
  control->DeliverPointerEvent(QOBVidPointerEntry);
  control->DeliverPointerEvent(QOBVidPointerPress);
  control->DeliverPointerEvent(QOBVidPointerRelease, true);  // nothing touched afterwards
  // The counter lives outside the control, so it can be read once the control is gone.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(acting.GetCallbackCount(), 0);  // its registration went with it
}

// --- journal -------------------------------------------------------------------------------

TEST_F(ToolkitTest, CallsAreJournalledWithTheirArguments) {
  // Created before recording starts, so the entries of their construction do not mix with those of
  // the cases.
  QOBVidLayGrid* grid = Own(new QOBVidLayGrid(&father, "G"));
  QOBVidCtlPushButton* p = NewButton("P");
  struct Case {
    std::function<void()> call;
    const char* entry;
  };
  // The cases run in order on the same grid and button. Entries hold the arguments as passed, not
  // as stored: the height -2, the row -1 and the unknown state 9 all appear unchanged. Argument
  // order can differ from the call: SetTexture writes the state before the file name, while
  // SetTextureAlpha writes it last. A repeated destruction request is written each time, and the
  // button stays usable because the transaction ends only in TearDown.
  const std::vector<Case> cases = {
      {[&] { Own(new QOBVidLayGrid(&father, "NewGrid")); }, "QOBVidLayGrid::QOBVidLayGrid NewGrid"},
      {[&] { NewButton("NewBtn", 0); }, "QOBVidCtlPushButton::QOBVidCtlPushButton NewBtn 0"},
      {[&] { p->SetVisibleFlag(2); }, "QOBVidWidget::SetVisibleFlag P 2"},
      {[&] { (void)p->GetVisibleFlag(); }, "QOBVidWidget::GetVisibleFlag P"},
      {[&] { p->SetDimension(QOBMathPoint2Df(1.5f, -2)); }, "QOBVidWidget::SetDimension P 1.5 -2"},
      {[&] { p->SetMinimumDimension(QOBMathPoint2Df(10, 10)); },
       "QOBVidWidget::SetMinimumDimension P 10 10"},
      {[&] { grid->SetRowWeight(2, 0.5f); }, "QOBVidLayGrid::SetRowWeight G 2 0.5"},
      {[&] { grid->SetColumnWeight(1, -1); }, "QOBVidLayGrid::SetColumnWeight G 1 -1"},
      {[&] { grid->SetConstraints(p, QOBVidLayGridConstraints(-1, 2, 0, 3, 1, 0, 1, 0)); },
       "QOBVidLayCollection::SetConstraints G P -1 2 0 3 1 0 1 0"},
      {[&] { grid->SetConstraints(p, QOBVidLayConstraints()); },
       "QOBVidLayCollection::SetConstraints G P"},
      {[&] { p->SetTexture("a.png", QOBVidStatePressed); }, "QOBVidCtlRect::SetTexture P 2 a.png"},
      {[&] { p->SetTextureAlpha(40, QOBVidStateHighlighted); },
       "QOBVidCtlRect::SetTextureAlpha P 40 1"},
      {[&] { p->SetColor(1, 2, 3, 4, QOBVidStateDisabled); },
       "QOBVidCtlRect::SetColor P 1 2 3 4 3"},
      {[&] { p->SetTexture("x.png", static_cast<QOBVidState>(9)); },
       "QOBVidCtlRect::SetTexture P 9 x.png"},
      {[&] { p->SetLabel("Go"); }, "QOBVidCtlButton::SetLabel P Go"},
      {[&] { p->SetTooltip("Tip"); }, "QOBVidCtlButton::SetTooltip P Tip"},
      {[&] { p->SetOverCursorInt(7); }, "QOBVidCtlButton::SetOverCursorInt P 7"},
      {[&] { p->GetClickNotification(); }, "QOBVidCtlButton::GetClickNotification P"},
      {[&] { p->GetMouseEntryNotification(); }, "QOBVidCtlButton::GetMouseEntryNotification P"},
      {[&] { p->GetMouseMoveOverNotification(); },
       "QOBVidCtlButton::GetMouseMoveOverNotification P"},
      {[&] { p->GetMouseLeaveNotification(); }, "QOBVidCtlButton::GetMouseLeaveNotification P"},
      {[&] { p->RequestDelayedDestruction(); }, "QOBVidWidget::RequestDelayedDestruction P"},
      {[&] { p->RequestDelayedDestruction(); }, "QOBVidWidget::RequestDelayedDestruction P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string entry = c.entry;
    // Starting again discards what the previous case recorded, even without a stop in between. The
    // operations that appear twice, such as SetConstraints, rely on this to find exactly one
    // entry.
    QOBCallJournal::Start();
    c.call();
    // The operation is the text up to the first space. Only its entries are compared, so other
    // operations recorded during the same call do not matter.
    EXPECT_THAT(Journal(entry.substr(0, entry.find(' '))), ElementsAre(entry));
  }
  QOBCallJournal::Stop();
  // Starting and stopping once more leaves an empty journal that is not recording, so anything
  // found at the end could only come from the label call.
  QOBCallJournal::Start();
  QOBCallJournal::Stop();
  p->SetLabel("quiet");  // not recording: nothing is added
  EXPECT_THAT(QOBCallJournal::Entries(), IsEmpty());
}

}  // namespace
