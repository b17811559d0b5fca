// A selection set: the element under the pointer (pre-selection) and the selected elements of
// one model, with a notification for each change.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/command/QOBCommand.h>
#include <platform/model/QOBModel.h>
#include <platform/object/QOBTypes.h>

#include <vector>

class QOBNotification;

/// The pre-selection and the selection of one model. A node of the command tree: every change
/// sends the matching notification from the set to its father, once per change and never when
/// nothing changes, so the father (typically the host command that made the set) subscribes
/// with AddAnalyseNotificationCB(set, notification, ...). The notifications belong to the set
/// and live as long as it does; when they cannot be allocated the getters return null and
/// changes send nothing. A callback may change the set again or delete it while it is told.
/// An element of an unknown kind counts as nothing.
class QOB_PLATFORM_EXPORT QOBSelectionSet : public QOBCommand {
  QOB_DECLARE_CLASS(QOBSelectionSet, QOBCommand)
 public:
  /// An empty set under `father` (may be null: then nothing hears the changes).
  QOBSelectionSet(QOBCommand* father, const QOBString& name);
  ~QOBSelectionSet() override;

  /// Sent after the selection changed.
  QOBNotification* GetSelectionChangedNotification() const { return _selectionChanged; }
  /// Sent after the pre-selection changed.
  QOBNotification* GetPreselectionChangedNotification() const { return _preselectionChanged; }

  /// The element under the pointer, or nothing. S_OK when it changed, S_FALSE when it is the
  /// one held already.
  HRESULT SetPreselected(const QOBModelElement& element);
  /// The pre-selected element, or nothing.
  const QOBModelElement& GetPreselected() const { return _preselected; }

  /// A click on `element`, as a person makes it: without `toggle`, the selection becomes that
  /// element alone (nothing clears it); with `toggle` (Ctrl held), the element is added, or
  /// removed when selected, and nothing changes nothing. S_OK when the selection changed,
  /// S_FALSE when not; E_FAIL, changing nothing, when memory runs out.
  HRESULT Click(const QOBModelElement& element, bool toggle);
  /// Adds `element` (nothing and a selected element change nothing: S_FALSE; E_FAIL, changing
  /// nothing, when memory runs out).
  HRESULT Add(const QOBModelElement& element);
  /// Removes `element` (one not selected changes nothing: S_FALSE).
  HRESULT Remove(const QOBModelElement& element);
  /// Empties the selection (S_FALSE when empty).
  HRESULT Clear();
  /// For another model: empties the pre-selection and the selection, with one notification of
  /// each kind that changed.
  void Reset();

  /// The selected elements, in the order they were selected.
  const std::vector<QOBModelElement>& GetSelected() const { return _selected; }
  /// True when `element` is selected. O(log n).
  bool IsSelected(const QOBModelElement& element) const;

 private:
  /// Sends `notification` to the father; the set may be gone when it returns.
  void Changed(QOBNotification* notification);

  QOBNotification* _selectionChanged = nullptr;
  QOBNotification* _preselectionChanged = nullptr;
  QOBModelElement _preselected;
  std::vector<QOBModelElement> _selected;
  std::vector<QOBModelElement> _sorted;  // _selected in element order, for lookups
};
