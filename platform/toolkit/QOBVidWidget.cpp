// Widgets: visibility, dimensions, delayed destruction, leaving the parent layout.
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/object/QOBTransactionQueue_p.h>
#include <platform/toolkit/QOBModelWidgetHook_p.h>
#include <platform/toolkit/QOBVidLayCollection.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/toolkit/QOBVidWidget.h>
#include <platform/toolkit/QOBWidgetRegister_p.h>

#include <algorithm>
#include <cmath>

// Holds what a layout reads from a widget and ties the widget's life to the debug register, its
// parent layout and the transaction queue. Construction enters the register; destruction leaves
// it, then detaches from the layout. The setters change stored values and do not ask the layout to
// place anything again.
QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidWidget, QOBCommand)

namespace {
// Negative or non-finite components mean "no preference": 0.
float Sanitise(float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; }
}  // namespace

QOBVidWidget::QOBVidWidget(QOBCommand* father, const QOBString& name) : QOBCommand(father, name) {
  qob_internal::EnterWidget(this, father);
}

QOBVidWidget::~QOBVidWidget() {
  qob_internal::LeaveWidget(this);
  if (QOBVidLayCollection* layout = _parentLayout) {
    // The link and the child list entry go before the callback, so OnChildRemoved sees a layout
    // that no longer lists the widget. Derived parts are already destroyed by now: the callback
    // may use the pointer as a key, not as the derived type.
    _parentLayout = nullptr;
    std::vector<QOBVidWidget*>& siblings = layout->_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    layout->OnChildRemoved(this);
  }
  // A pending delayed destruction is withdrawn by QOBBaseUnknown's destructor.
}

void QOBVidWidget::SetVisibleFlag(unsigned char flag) {
  QOB_CHECK_UI_THREAD("QOBVidWidget::SetVisibleFlag");
  QOB_JOURNAL_CALL("QOBVidWidget::SetVisibleFlag", this, flag);
  // Compared as shown or hidden, not as raw bytes: going from 1 to 2 stores 2 but calls no hook.
  const bool was = _visibleFlag != 0;
  _visibleFlag = flag;
  // A non-zero _modelWidget is what makes the downcast valid. The new flag is already stored, so a
  // hook reading it sees the new state.
  if (_modelWidget != 0 && was != (flag != 0) && qob_internal::g_modelWidgetShown != nullptr)
    qob_internal::g_modelWidgetShown(static_cast<QOBVidModelWidget*>(this), flag != 0);
}

unsigned char QOBVidWidget::GetVisibleFlag() const {
  QOB_CHECK_UI_THREAD("QOBVidWidget::GetVisibleFlag");
  QOB_JOURNAL_CALL("QOBVidWidget::GetVisibleFlag", this);
  return _visibleFlag;
}

void QOBVidWidget::SetDimension(const QOBMathPoint2Df& size) {
  QOB_CHECK_UI_THREAD("QOBVidWidget::SetDimension");
  QOB_JOURNAL_CALL("QOBVidWidget::SetDimension", this, size.x, size.y);
  // Each component is cleaned on its own: (-5, 20) is stored as (0, 20).
  _dimension = QOBMathPoint2Df(Sanitise(size.x), Sanitise(size.y));
}

void QOBVidWidget::SetMinimumDimension(const QOBMathPoint2Df& size) {
  QOB_CHECK_UI_THREAD("QOBVidWidget::SetMinimumDimension");
  QOB_JOURNAL_CALL("QOBVidWidget::SetMinimumDimension", this, size.x, size.y);
  _minimumDimension = QOBMathPoint2Df(Sanitise(size.x), Sanitise(size.y));
}

QOBMathPoint2Df QOBVidWidget::GetLayoutSize() const {
  QOB_CHECK_UI_THREAD("QOBVidWidget::GetLayoutSize");
  // A dimension of (100, 0) with a minimum of (40, 20) gives (100, 20).
  return QOBMathPoint2Df(std::max(_dimension.x, _minimumDimension.x),
                         std::max(_dimension.y, _minimumDimension.y));
}

void QOBVidWidget::RequestDelayedDestruction() {
  QOB_CHECK_UI_THREAD("QOBVidWidget::RequestDelayedDestruction");
  QOB_JOURNAL_CALL("QOBVidWidget::RequestDelayedDestruction", this);
  // Nothing here resets the flag, so a widget is queued at most once.
  if (_destructionRequested != 0) return;
  _destructionRequested = 1;
  QOBTransactionQueue::Push(this);
}
