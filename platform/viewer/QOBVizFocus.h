// Keyboard focus among a viewer's in-scene controls: moves in reading order, activates the
// focused control as a pointer click would, and tells its father of every change.
//
// The focus is among the controls pointer input can reach (QOBVizPointer::Targets): hidden,
// inert, unplaced widgets and those asked to go are skipped. Reading order is by placed
// rectangle: top edge first, then left edge, then the order in which the widgets were
// synchronised (and the grid's order within one widget) for equal edges. The order is the same
// on every call while nothing moves.
//
// Next and Previous do not wrap: stepping past either end leaves the focus on nothing and
// answers S_FALSE, so a window can let Tab leave the view after the last control and bring it
// back to the first one on the next Tab.
//
// The focused control is watched by a registration, as the pointer watches its controls: once
// it is freed the service never touches it again, even if a new control reuses its memory. The
// service remembers where the focused control stood, so that when it stops being reachable the
// focus goes on from that place.
//
// Every call belongs to the user-interface thread (a debug build aborts otherwise).
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/command/QOBCommand.h>
#include <platform/object/QOBTypes.h>
#include <platform/viewer/QOBVizPointer.h>

#include <cstddef>
#include <vector>

class QOBNotification;
class QOBVidCtlButton;
class QOBVizPointerWatch;
class QOBVizViewer;

/// The keyboard focus of one viewer (see the file comment). A node of the command tree: each
/// change of the focused control, to another control or to nothing, sends the focus-changed
/// notification from the focus to its father, once per change and never when nothing changes;
/// the father subscribes with AddAnalyseNotificationCB(focus, notification, ...) and reads
/// GetFocused. Each call finishes its change before the notification goes out, so a callback
/// may call the focus again or delete it. A control whose watch cannot be registered (memory
/// exhausted) is never focused: the move answers E_FAIL and leaves the focus on nothing.
class QOB_PLATFORM_EXPORT QOBVizFocus : public QOBCommand {
  QOB_DECLARE_CLASS(QOBVizFocus, QOBCommand)
 public:
  /// The focus of `viewer` under `father` (may be null: then nothing hears the changes),
  /// focused on nothing. `viewer` must outlive the focus; with null, every move answers
  /// E_FAIL and nothing is ever focused.
  QOBVizFocus(QOBCommand* father, const QOBString& name, QOBVizViewer* viewer);
  /// Ends without a notification.
  ~QOBVizFocus() override;

  /// Sent to the father after the focused control changed; owned by the focus, the same object
  /// for its whole life (null when it could not be allocated: then nothing is sent).
  QOBNotification* GetFocusChangedNotification() const { return _changed; }

  /// The controls the focus can reach now, in reading order. Same validity as
  /// QOBVizPointer::Targets.
  static std::vector<QOBVizPointerTarget> Order(const QOBVizViewer& viewer);

  /// Focuses the control after the focused one in reading order; from nothing, the first one.
  /// When the focused control is no longer reachable, the one that followed where it stood.
  /// S_OK when a control is focused; S_FALSE when there is none after it: the focus is then on
  /// nothing (with a notification when it was on a control). E_FAIL without a viewer.
  HRESULT Next();
  /// As Next, backwards: from nothing, the last control; before the first, nothing and S_FALSE.
  HRESULT Previous();
  /// Focuses `control`. S_OK when the focus moved to it, S_FALSE when it was focused already,
  /// E_FAIL (nothing changes) when it is null or not one of Order's controls, or without a
  /// viewer.
  HRESULT Focus(QOBVidCtlButton* control);
  /// Focuses nothing. S_OK when a control was focused, S_FALSE when none was.
  HRESULT Clear();
  /// The focused control, or null. Still the control after it was hidden or moved until the
  /// next Update or move; null once it was freed or asked for delayed destruction, or its
  /// widget stopped being synchronised.
  QOBVidCtlButton* GetFocused() const;
  /// Activates the focused control through its click path: the control raises its click
  /// notification, as a pointer's press and release over it do, so its father hears exactly
  /// what it hears for a click (a disabled control ignores it). The control's pointer state and
  /// look stay as they are: the pointer is not there. The focus does not change. S_OK when the
  /// click was delivered; S_FALSE, with nothing delivered, when nothing is focused or the
  /// focused control is not among Order's controls now; E_FAIL without a viewer.
  HRESULT Activate();
  /// Looks again after the scene changed (widgets hidden, moved, freed; camera moved): a
  /// focused control that is no longer among Order's controls passes the focus to the one that
  /// followed where it stood, or to nothing when none did. S_OK when the focus moved, S_FALSE
  /// when it stayed, E_FAIL without a viewer.
  HRESULT Update();

 private:
  /// Where the focused control stood at the last look: its rectangle's top and left edges and
  /// how many controls with the same edges came before it.
  struct Place {
    float top = 0.0f;
    float left = 0.0f;
    std::size_t tie = 0;
  };

  /// Focuses `index` in `order` (past its end: nothing) and notifies when that changed. S_OK
  /// when a control is focused, S_FALSE when nothing is, E_FAIL (nothing focused) when the
  /// control could not be watched.
  HRESULT MoveTo(const std::vector<QOBVizPointerTarget>& order, std::size_t index);
  /// The index of the focused control in `order`, or the size of `order` when it is not there;
  /// refreshes the remembered place when it is.
  std::size_t Find(const std::vector<QOBVizPointerTarget>& order);
  /// The index of the first control of `order` that follows the remembered place, for a
  /// focused control that is not in `order` any more (the size of `order` when none does).
  std::size_t After(const std::vector<QOBVizPointerTarget>& order) const;
  /// Remembers the place of `order[index]`.
  void Remember(const std::vector<QOBVizPointerTarget>& order, std::size_t index);

  QOBVizViewer* _viewer;
  QOBVizPointerWatch* _watch;  // watches the focused control
  QOBNotification* _changed;
  bool _holding = false;  // a control was focused and the focus has not moved since
  Place _place;
};
