// Writes the seed corpora: make_fuzz_corpus <world dir> <strings dir>. Each world seed is a
// sequence a host could run (see world_ops.h for the byte language); the strings seeds are
// texts that stress decoding, case mapping and searching.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "world_ops.h"

using namespace world;

namespace {

// Widget and control indices below count live objects in creation order.
struct Seq {
  // The enumerators are written as the event byte of a kPointerEvent record, so their values 0 to
  // 5 are part of the corpus format and their order has to match what the reader of the bytes
  // expects.
  enum Event { kEntry, kMoveOver, kLeave, kPress, kRelease, kClick };
  // Holds the bytes of the sequence so far. The methods below append to it and return `*this`, so
  // the order of a chain is the order of the operations. A seed may also write to it directly when
  // no method gives the record it needs.
  Writer w;

  // Writes up to two records: selector 0 makes the viewer in `slot`, selector 2 makes that slot
  // current. The sizes are in steps of 16 pixels: 50 * 16 = 800 and 38 * 16 = 608. With `current`
  // false the viewer exists, but the current one stays as it was.
  Seq& Viewer(int slot = 0, bool current = true) {
    w.Op(kViewer).Byte(0).Byte(slot).Byte(50).Byte(38);  // 800 x 608
    if (current) w.Op(kViewer).Byte(2).Byte(slot).Byte(0).Byte(0);
    return *this;
  }
  // Selector 3 leaves no viewer current. The zeros fill the operands it does not use, since a
  // kViewer record has four bytes after the operation whatever its selector.
  Seq& NoViewer() {
    w.Op(kViewer).Byte(3).Byte(0).Byte(0).Byte(0);
    return *this;
  }
  Seq& DestroyViewer(int slot) {
    w.Op(kViewer).Byte(1).Byte(slot).Byte(0).Byte(0);
    return *this;
  }
  Seq& Frame(int fatherMode = 0, int fatherIndex = 0) {
    w.Op(kNewFrame).Father(fatherMode, fatherIndex);
    return *this;
  }
  Seq& Push(int fatherMode = 0, int fatherIndex = 0) {
    w.Op(kNewPushButton).Father(fatherMode, fatherIndex);
    return *this;
  }
  // The father index is fixed at 0, so a seed can choose the father's mode but not a later object
  // as father.
  Seq& TestButton(int flags = 3, int fatherMode = 0) {
    w.Op(kNewTestButton).Father(fatherMode, 0).Byte(flags);
    return *this;
  }
  Seq& Control(int fatherMode = 0) {
    w.Op(kNewControl).Father(fatherMode, 0);
    return *this;
  }
  // Anchor at integer coordinates (hundreds of model units when `hundreds`).
  Seq& Anchor(int widget, int x, int y, int z, int refresh = 1) {
    // The 0 after the widget selects the absolute form, with three coordinates; `Nudge` writes 1
    // there and a different operand list. The two must not be mixed, or the bytes that follow are
    // read as the wrong fields.
    w.Op(kSetAnchor).Byte(widget).Byte(0).Small(x).Small(y).Small(z).Byte(refresh);
    return *this;
  }
  // The same absolute form as `Anchor`, with a tag in place of each small integer, for values an
  // integer operand cannot express, such as NaN or infinity.
  Seq& AnchorTags(int widget, DoubleTag x, DoubleTag y, DoubleTag z, int refresh = 1) {
    w.Op(kSetAnchor).Byte(widget).Byte(0).Tag(x).Tag(y).Tag(z).Byte(refresh);
    return *this;
  }
  // Moves the stored anchor by step/128 thresholds along an axis.
  Seq& Nudge(int widget, int axis, int step, int refresh = 1) {
    // Form 1 carries an axis and a step instead of coordinates. A step of 64 is half a threshold,
    // 128 exactly one, and 129 the smallest step beyond it.
    w.Op(kSetAnchor).Byte(widget).Byte(1).Byte(axis).Byte(step).Byte(refresh);
    return *this;
  }
  Seq& Connection(int widget, int x, int y, int refresh = 1) {
    w.Op(kSetConnection).Byte(widget).Byte(0).Small(x).Small(y).Byte(refresh);
    return *this;
  }
  Seq& ConnectionTags(int widget, DoubleTag x, DoubleTag y, int refresh = 1) {
    w.Op(kSetConnection).Byte(widget).Byte(0).Tag(x).Tag(y).Byte(refresh);
    return *this;
  }
  // The counterpart of `Nudge` for the connection point: form 1, then the axis and the step in the
  // same 128ths of a threshold.
  Seq& NudgeConnection(int widget, int axis, int step, int refresh = 1) {
    w.Op(kSetConnection).Byte(widget).Byte(1).Byte(axis).Byte(step).Byte(refresh);
    return *this;
  }
  // `visibility` goes out as a plain byte and not as a bool, so that seeds can pass values such as
  // 2, 128 or 255.
  Seq& Show(int widget, int visibility = 1, int refresh = 1) {
    w.Op(kSetVisibility).Byte(widget).Byte(visibility).Byte(refresh);
    return *this;
  }
  Seq& Flag(int widget, int flag) {
    w.Op(kSetVisibleFlag).Byte(widget).Byte(flag);
    return *this;
  }
  Seq& Refresh(int widget) {
    w.Op(kRefresh).Byte(widget);
    return *this;
  }
  Seq& Query(int widget) {
    w.Op(kQueryPoints).Byte(widget);
    return *this;
  }
  Seq& Texture(int widget, int state, const std::string& path) {
    w.Op(kSetTexture).Byte(widget).Byte(state).Text(path);
    return *this;
  }
  // The 0 before the text is a fixed operand of this record; `Texture` has no such byte, so the
  // two layouts are not interchangeable.
  Seq& ButtonTexture(int control, int state, int allowMng, const std::string& path) {
    w.Op(kSetButtonTexture).Byte(control).Byte(state).Byte(allowMng).Byte(0).Text(path);
    return *this;
  }
  Seq& Alpha(int widget, int alpha, int state) {
    w.Op(kSetTextureAlpha).Byte(widget).Byte(alpha).Byte(state);
    return *this;
  }
  Seq& Label(int widget, const std::string& text) {
    w.Op(kSetLabel).Byte(widget).Text(text);
    return *this;
  }
  Seq& Tooltip(int widget, const std::string& text) {
    w.Op(kSetTooltip).Byte(widget).Text(text);
    return *this;
  }
  Seq& Dimension(int widget, int minimum, DoubleTag x, DoubleTag y) {
    w.Op(kSetDimension).Byte(widget).Byte(minimum).Tag(x).Tag(y);
    return *this;
  }
  Seq& DimensionPixels(int widget, int minimum, int x, int y) {
    w.Op(kSetDimension).Byte(widget).Byte(minimum).Small(x).Small(y);
    return *this;
  }
  Seq& Restore(int widget) {
    w.Op(kRestoreOpacity).Byte(widget);
    return *this;
  }
  Seq& Subscribe(int widget, int flag) {
    w.Op(kSubscribe).Byte(widget).Byte(flag);
    return *this;
  }
  // `event` converts to its enumerator value. Controls are counted apart from widgets, so after a
  // frame and a push button the button is widget 1 but control 0.
  Seq& Pointer(int control, Event event, int over = 1) {
    w.Op(kPointerEvent).Byte(control).Byte(event).Byte(over);
    return *this;
  }
  Seq& Click(int control) { return Pointer(control, kClick); }
  Seq& PushIt(int widget) {
    w.Op(kPush).Byte(widget);
    return *this;
  }
  Seq& Clean(int widget) {
    w.Op(kCleanDependencies).Byte(widget);
    return *this;
  }
  // Selector 0 makes the index a widget's; `DelayControl` writes 1 to make it a control's. The
  // object stays until the transaction ends, so it can still be addressed between this and `End`.
  Seq& Delay(int widget) {
    w.Op(kDelayedDestruction).Byte(0).Byte(widget);
    return *this;
  }
  Seq& DelayControl(int control) {
    w.Op(kDelayedDestruction).Byte(1).Byte(control);
    return *this;
  }
  Seq& Delete(int widget) {
    w.Op(kDelete).Byte(widget);
    return *this;
  }
  Seq& LoseControl(int widget) {
    w.Op(kLoseControl).Byte(widget);
    return *this;
  }
  Seq& End() {
    w.Op(kEndTransaction);
    return *this;
  }
  // `k` counts from 1 and is stored from 0: `FailAt(1)` writes 0 and means the very next
  // allocation. A `k` of 0 would wrap to a large byte. Mode 1 picks a single allocation, where
  // `FailNext` uses mode 0 for a run of `n`.
  Seq& FailAt(int k) {
    w.Op(kAllocationFailure).Byte(1).Byte(k - 1);
    return *this;
  }
  Seq& FailNext(int n) {
    w.Op(kAllocationFailure).Byte(0).Byte(n);
    return *this;
  }
  // Counts from 1 like `FailAt`, but for registrations of callbacks rather than allocations:
  // `FailRegistration(3)` writes 2.
  Seq& FailRegistration(int k) {
    w.Op(kFailRegistration).Byte(k - 1);
    return *this;
  }
  // Mode 2 clears an armed failure. Seeds call it after the step under test so that a failure that
  // step did not use up cannot hit a later one.
  Seq& NoFailure() {
    w.Op(kAllocationFailure).Byte(2).Byte(0);
    return *this;
  }
  // Sets what host `host` does from inside its handler, so it has to come before the event that
  // triggers the handler. `parameter` matters just to actions that need one, such as the index of
  // a widget to delete.
  Seq& Arm(int host, HostAction action, int parameter = 0) {
    w.Op(kArmHost).Byte(host).Byte(action).Byte(parameter);
    return *this;
  }
  // The byte after the host selects the form: 0 registers, 1 withdraws by widget and notification,
  // 2 withdraws by handle. All three write the same number of bytes.
  Seq& Listen(int host, int widget, int which) {
    w.Op(kHostCallback).Byte(host).Byte(0).Byte(widget).Byte(which);
    return *this;
  }
  Seq& Unlisten(int host, int widget, int which) {
    w.Op(kHostCallback).Byte(host).Byte(1).Byte(widget).Byte(which);
    return *this;
  }
  // There is no widget to name here, so its byte is 0 and the last byte carries the handle instead
  // of the notification.
  Seq& UnlistenHandle(int host, int handle) {
    w.Op(kHostCallback).Byte(host).Byte(2).Byte(0).Byte(handle);
    return *this;
  }
  Seq& ReplaceHost(int host) {
    w.Op(kReplaceHost).Byte(host);
    return *this;
  }
  Seq& Tolerance(DoubleTag tag) {
    w.Op(kTolerance).Tag(tag);
    return *this;
  }
  Seq& ToleranceQuarters(int quarters) {
    w.Op(kTolerance).Quarters(quarters);
    return *this;
  }
  // Puts a widget (even `sel`) or control (odd `sel`) into a frame's grid.
  Seq& Place(int frame, int sel, int index, int row, int column) {
    w.Op(kLayout)
        .Byte(0)
        .Byte(frame)
        .Byte(sel)
        .Byte(index)
        .Byte(row)
        .Byte(column)
        .Byte(1)
        .Byte(1)
        .Byte(15);
    return *this;
  }
  Seq& Unplace(int frame, int sel, int index) {
    // The five zeros stand where `Place` writes the cell and its three fixed operands, so both
    // forms have nine bytes after the operation.
    w.Op(kLayout).Byte(1).Byte(frame).Byte(sel).Byte(index).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0);
    return *this;
  }
  Seq& Weight(int frame, int column, int index, DoubleTag tag) {
    // Selector 3 sets a column's weight and 2 a row's. This form is shorter than that of `Place`:
    // a frame, an index and one tagged number.
    w.Op(kLayout).Byte(column ? 3 : 2).Byte(frame).Byte(index).Tag(tag);
    return *this;
  }
  Seq& PointerService(int slot, int kind, int targetIndex = -1) {
    w.Op(kPointer).Byte(slot).Byte(kind);
    // Kinds 2 to 5 act at a spot and need a target; the other kinds end after the kind byte.
    // Writing a target for those, or leaving it out here, would shift every operation that
    // follows.
    if (kind >= 2 && kind <= 5) {
      if (targetIndex >= 0) {
        // The 1 says that a widget's index follows.
        w.Byte(1).Byte(targetIndex);
      } else {
        // The 0 says that a point follows, here the fixed (5, 5).
        w.Byte(0).Small(5).Small(5);
      }
    }
    return *this;
  }
  // The number of values is not written, so the caller must pass as many as the kind takes: ten
  // for kind 0, two for kinds 1, 2 and 4, one for kind 3. One too many or too few would misalign
  // the rest of the seed.
  Seq& Camera(int slot, int kind, std::vector<int> values) {
    w.Op(kCamera).Byte(slot).Byte(kind);
    if (kind == 4) {
      // Kind 4 takes 16-bit values, low byte first: 1000 is 0x03E8 and becomes E8 03, and -3
      // becomes FD FF.
      for (int v : values) w.Byte(v & 0xFF).Byte((v >> 8) & 0xFF);
    } else {
      for (int v : values) w.Hundreds(v);
    }
    return *this;
  }
  // Writes the values as tags whatever the kind, so it suits kinds 0 to 3; kind 4 expects the
  // two-byte integers that `Camera` writes.
  Seq& CameraTags(int slot, int kind, std::vector<DoubleTag> tags) {
    w.Op(kCamera).Byte(slot).Byte(kind);
    for (DoubleTag t : tags) w.Tag(t);
    return *this;
  }
  Seq& Notification(int kind) {
    w.Op(kNewNotification).Byte(kind);
    return *this;
  }
  Seq& DropNotification(int index, int how) {
    w.Op(kDropNotification).Byte(index).Byte(how);
    return *this;
  }
  Seq& Identity(int which) {
    w.Op(kIdentity).Byte(which);
    return *this;
  }
  Seq& ControlSettings(int control, int kind, int value) {
    w.Op(kControlSettings).Byte(control).Byte(kind).Byte(value);
    return *this;
  }
  Seq& Option(int slot, int kind, int value) {
    w.Op(kPlacementOption).Byte(slot).Byte(kind).Byte(value);
    return *this;
  }
};

// A shown push button anchored at (x, 0, 0), listened to by host 0.
Seq& ShownPush(Seq& s, int widget, int x, int fatherMode = 0) {
  // `widget` must be the index the new button is about to get, that is the number of widgets alive
  // before the call; otherwise the label, anchor and visibility go to another widget. The anchor
  // is set without a refresh because `Show` refreshes once everything is in place.
  s.Push(fatherMode).Label(widget, "Button").Anchor(widget, x, 0, 0, 0).Show(widget);
  return s;
}

// Binary mode keeps the bytes as they are, as a newline byte would otherwise be expanded on some
// platforms. The stream does not create directories, so `dir` must exist. A file of the same name
// is replaced.
void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
}

// Pairs a file name with the function that builds the seed. Names must be unique, since a second
// seed of the same name would overwrite the first. Each function starts from an empty sequence, so
// its indices count from 0.
std::vector<std::pair<std::string, std::function<void(Seq&)>>> WorldSeeds() {
  using E = Seq::Event;
  return {
      {"placement_options",
       [](Seq& s) {
         // Buttons in front of, behind and beside a plate, two on one spot; watched while the
         // camera turns round with every option on.
         s.Viewer().Option(0, 4, 0).Option(0, 3, 1).Option(0, 0, 2).Option(0, 1, 1);
         s.Option(0, 2, 2);
         ShownPush(s, 0, 0);
         ShownPush(s, 1, 0);
         s.Push(0).Label(2, "Behind").Anchor(2, 0, 0, -5).Show(2);
         ShownPush(s, 3, 2000);
         s.Camera(0, 1, {90, 0}).Camera(0, 1, {90, 0}).Camera(0, 3, {2}).Camera(0, 2, {5, 5});
         s.Option(0, 0, 1).Option(0, 0, 3).Option(0, 0, 4).Option(0, 2, 3).Option(0, 3, 2);
         s.Option(0, 5, 0).Camera(0, 1, {180, 0}).Option(0, 4, 0).Click(0).End();
       }},
      {"push_lifecycle",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 10).Texture(0, 0, "icons/accept.png").Tooltip(0, "Accept");
         // Spells out the whole gesture event by event, where `Click` would be a single record.
         // The first `End` closes the transaction with the button still alive; the second comes
         // after `Delay` and frees it.
         s.Pointer(0, E::kEntry).Pointer(0, E::kMoveOver).Pointer(0, E::kPress);
         s.Pointer(0, E::kRelease).Pointer(0, E::kLeave).End().Delay(0).End();
       }},
      {"close_from_push_handler",
       [](Seq& s) {
         s.Viewer();
         for (int i = 0; i < 3; ++i) ShownPush(s, i, i * 50);
         // The click goes to the last of three buttons, so freeing it at `End` does not renumber
         // the others and control 0 is still the first one.
         s.Arm(0, kActDelayPublisher).Click(2).End().Click(0).End();
       }},
      {"delete_from_push_handler",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         ShownPush(s, 1, 40);
         // Here the publisher is deleted at once, inside its own dispatch, and the next click
         // follows without an `End` between them.
         s.Arm(0, kActDeletePublisher).Click(1).Click(0).End();
       }},
      {"delete_other_from_handler",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         ShownPush(s, 1, 40);
         // Pushing button 1 deletes widget 0, after which the pusher itself is widget 0 and
         // control 0. The second half therefore has a button ask for its own delayed destruction,
         // though it names a widget by index.
         s.Arm(0, kActDeleteWidget, 0).Click(1).Arm(0, kActDelayWidget, 0).Click(0).End();
       }},
      {"anchor_threshold",
       [](Seq& s) {
         s.Viewer().Frame().Show(0).Anchor(0, 1, 2, 3);
         // In thresholds these steps are 0.5, exactly 1, just over 1 (129/128) and nearly 2
         // (255/128), so they cover both sides of the limit and the limit itself.
         s.Nudge(0, 0, 64).Nudge(0, 1, 128).Nudge(0, 2, 129).Nudge(0, 0, 255).Query(0);
         // 100/128 is below one threshold and 200/128 above it, on different axes.
         s.Connection(0, 4, 5).NudgeConnection(0, 0, 100).NudgeConnection(0, 1, 200).Query(0);
       }},
      {"anchor_not_finite",
       [](Seq& s) {
         s.Viewer().Frame().Show(0).AnchorTags(0, kNaN, kZero, kZero);
         // Every ordered comparison with NaN is false, so a distance test can neither find such an
         // anchor near nor far. Finite anchors stand between the others to exercise the way into
         // that state and back out.
         s.Anchor(0, 1, 1, 1).AnchorTags(0, kInfinity, kMinusInfinity, kZero);
         s.AnchorTags(0, kZero, kZero, kNaN).Anchor(0, 0, 0, 0).AnchorTags(0, kNaN, kNaN, kNaN);
         s.ConnectionTags(0, kNaN, kZero).Connection(0, 3, 4).ConnectionTags(0, kInfinity, kZero);
         s.Query(0).Delay(0).End();
       }},
      {"anchor_extremes",
       [](Seq& s) {
         s.Viewer().Frame().Show(0);
         s.AnchorTags(0, kHuge, kZero, kZero).AnchorTags(0, kBeyondFloat, kZero, kZero);
         s.AnchorTags(0, kTiny, kDenormal, kNegativeZero)
             .AnchorTags(0, kFloatMax, kFloatMax, kZero);
         s.AnchorTags(0, kMinusHuge, kThreshold, kZero).ConnectionTags(0, kBeyondFloat, kDenormal);
         s.ConnectionTags(0, kFloatMax, kNegativeZero).Query(0);
       }},
      {"visibility_bytes",
       [](Seq& s) {
         s.Viewer().Frame().Anchor(0, 1, 1, 1, 0);
         // Tries bytes other than 1 that are not zero, hides twice in a row so that the second
         // call changes nothing, and changes the state without a refresh so that a later `Refresh`
         // has to catch up.
         s.Show(0, 2).Show(0, 1).Show(0, 255, 0).Refresh(0).Show(0, 0).Show(0, 0).Show(0, 1, 0);
         s.Show(0, 0, 1).Refresh(0).Show(0, 1).Flag(0, 7).Refresh(0).Show(0, 128).Refresh(0);
       }},
      {"viewer_arrives_later",
       [](Seq& s) {
         // Both widgets are anchored and shown while no viewer exists, so the refreshes after
         // `Viewer` are the first with somewhere to place them.
         s.Frame().Push().Anchor(0, 1, 1, 1).Show(0).Anchor(1, 2, 2, 2).Show(1);
         s.Viewer().Refresh(0).Refresh(1).Anchor(1, 3, 3, 3).End();
       }},
      {"two_viewers_switching",
       [](Seq& s) {
         // Slot 1 is made but not made current, so both widgets are first shown in slot 0.
         s.Viewer(0).Viewer(1, false);
         ShownPush(s, 0, 0);
         s.Frame().Anchor(1, 5, 5, 5).Show(1);
         // Written by hand because `Viewer` would make the viewer in slot 1 anew before selecting
         // it; this record just switches to the one that exists.
         s.w.Op(kViewer).Byte(2).Byte(1).Byte(0).Byte(0);
         s.Anchor(0, 20, 0, 0).Anchor(1, 9, 9, 9).Clean(0).Refresh(0).Delay(1).End();
         // Moves and frees the remaining widget while no viewer is current.
         s.NoViewer().Anchor(0, 30, 0, 0).Delay(0).End();
       }},
      {"viewer_destroyed_with_widgets",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         ShownPush(s, 1, 30);
         // The viewer goes while both buttons are shown in it and the pointer service has just
         // been used on widget 0; the anchor is then changed with no viewer left.
         s.PointerService(0, 0).PointerService(0, 2, 0).DestroyViewer(0).Anchor(0, 5, 5, 5);
         // The new viewer takes the same slot 0 as the destroyed one, so the old widgets meet a
         // different viewer under the same number.
         s.Viewer().Anchor(1, 60, 0, 0).Refresh(0).Delete(0).End();
       }},
      {"camera_changes",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 1);
         s.Camera(0, 0, {0, 0, 10, 0, 0, 0, 0, 1, 0, 1});
         // Same ten-value layout as the line above, with just the first value not finite.
         s.CameraTags(0, 0, {kNaN, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero});
         s.Camera(0, 0, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1});
         s.Camera(0, 1, {1, 0}).Camera(0, 1, {0, 1}).Camera(0, 2, {3, -2}).Camera(0, 3, {0});
         s.Camera(0, 3, {-1}).CameraTags(0, 3, {kTiny}).CameraTags(0, 3, {kInfinity});
         s.Camera(0, 4, {1, 1})
             .Camera(0, 4, {0, 5})
             .Camera(0, 4, {-3, 100})
             .Camera(0, 4, {1000, 2});
         s.CameraTags(0, 2, {kHuge, kMinusHuge}).CameraTags(0, 1, {kNaN, kZero}).Query(0);
       }},
      {"camera_behind_and_off",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         s.Frame().Anchor(1, 0, 0, 100).Show(1).Anchor(1, 0, 0, 127);
         s.Frame().Anchor(2, 127, 127, 0).Show(2).Camera(0, 3, {1}).Camera(0, 1, {1, 1});
         s.CameraTags(0, 2, {kFloatMax, kZero}).Camera(0, 4, {1, 1});
       }},
      {"allocation_failure_points",
       [](Seq& s) {
         s.Viewer();
         // Moves the failure one allocation further on each round, to stop the construction at a
         // different point. `NoFailure` matters for rounds where `k` exceeds the allocations made,
         // as the failure would otherwise strike the next round.
         for (int k = 1; k <= 6; ++k) s.FailAt(k).Push().NoFailure();
         for (int k = 1; k <= 5; ++k) s.FailAt(k).TestButton(3).NoFailure();
         // Addresses eight indices however many of the eleven attempts above left a widget behind.
         for (int i = 0; i < 8; ++i) s.Label(i, "x").Texture(i, 0, "a.png").Subscribe(i, 1);
         for (int i = 0; i < 8; ++i) s.PushIt(i).Click(i);
         s.Delay(0).Delay(1).Delete(2).End();
       }},
      {"allocation_failure_next",
       [](Seq& s) {
         // The first failure is left armed across three constructions. `Viewer(1)` writes its
         // selecting record too, so slot 1 is asked for right after its creation met the armed
         // failure.
         s.FailNext(3).Push().Push().Frame().NoFailure().Viewer().FailNext(1).Viewer(1).NoFailure();
         s.FailNext(2).Control().Notification(0).Notification(1).NoFailure().ReplaceHost(0);
         s.FailNext(1).ReplaceHost(1).NoFailure().Push(1).Click(0).End();
       }},
      {"failure_mid_sequence",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         // The calls on widget 1 are made whether or not its construction succeeded. `FailNext(3)`
         // then stays armed through the push, the delayed destruction and the end of the
         // transaction, until the next line clears it.
         s.FailAt(2).Push().Anchor(1, 3, 3, 3).Show(1).FailNext(3).Click(0).Delay(0).End();
         s.NoFailure().Push().Delete(1).End();
       }},
      {"registration_failure_push",
       [](Seq& s) {
         // The k-th registration of a push button's construction finds no storage: its push
         // callback (1) or one of its four handlers (2 to 5; it stays unsubscribed), or none (6).
         s.Viewer();
         for (int k = 1; k <= 6; ++k) s.FailRegistration(k).Push();
         // A push button whose registration failed still exists, so the indices run to 5. The
         // anchors are 20 apart: 0, 20, up to 100.
         for (int i = 0; i < 6; ++i) s.Anchor(i, 20 * i, 0, 0, 0).Show(i);
         for (int i = 0; i < 6; ++i) s.Listen(0, i, 0).Listen(1, i, 1).Click(i);
         // Unsubscribing and subscribing again gives the buttons left unsubscribed above a second
         // chance, with storage available this time.
         for (int i = 0; i < 6; ++i) s.Subscribe(i, 0).Subscribe(i, 1).Click(i).PushIt(i);
         // Subscribing registers four handlers, so a failure at the third stops it halfway. The
         // second `Subscribe(0, 1)` tries again from that state.
         s.Subscribe(0, 0).FailRegistration(3).Subscribe(0, 1).Subscribe(0, 1).Click(0);
         s.Delay(1).Delete(2).End();
       }},
      {"registration_failure_hosts",
       [](Seq& s) {
         // A host's registration without storage: a null handle, nothing registered, also when
         // it registers inside a dispatch; a pointer watch without storage watches nothing.
         s.Viewer();
         ShownPush(s, 0, 0);
         s.Listen(0, 0, 0).FailRegistration(1).Listen(0, 0, 1).Listen(1, 0, 2);
         s.UnlistenHandle(0, 1).UnlistenHandle(0, 0).Click(0);
         // `Listen` makes the first registration and the armed host the second, from inside the
         // click's dispatch, so the failure lands in the dispatch.
         s.FailRegistration(2).Listen(0, 0, 0).Arm(0, kActAddCallback).Click(0).Click(0);
         // With the failure armed after `Arm`, the next registration is the one the handler makes.
         s.Arm(0, kActAddCallback).FailRegistration(1).Click(0).Click(0);
         s.TestButton(3).FailRegistration(4).Subscribe(1, 1).Subscribe(1, 1).Click(1);
         s.PointerService(0, 0).FailRegistration(1).PointerService(0, 2, 0);
         s.PointerService(0, 3, 0).PointerService(0, 4, 0).FailRegistration(8).NoFailure();
         s.Listen(1, 0, 0).Click(0).ReplaceHost(0).Delete(0).End();
       }},
      {"test_button_subscription",
       [](Seq& s) {
         s.Viewer().TestButton(3).Anchor(0, 0, 0, 0).Show(0);
         s.Subscribe(0, 1).Pointer(0, E::kEntry).Click(0).Subscribe(0, 0).Click(0);
         s.Subscribe(0, 2).Subscribe(0, 2).Pointer(0, E::kLeave).LoseControl(0).Subscribe(0, 1);
         s.TestButton(0).Subscribe(1, 1).Restore(1).Tooltip(1, "none").End().Delete(0).End();
       }},
      {"test_button_unlaid",
       [](Seq& s) {
         s.Viewer().TestButton(1).Anchor(0, 0, 0, 0).Show(0).Subscribe(0, 1).Click(0);
         // The last click falls between `Delay` and `End`, when the button is marked for
         // destruction but not yet freed.
         s.Texture(0, 2, "raw.bmp").Alpha(0, 10, 2).Show(0, 0).Restore(0).Delay(0).Click(0).End();
       }},
      {"textures",
       [](Seq& s) {
         s.Push().Control();
         s.Texture(0, 0, "icons/a.png").Texture(0, 1, "anim.mng").Texture(0, 2, "ANIM.MnG");
         // Covers names where the last dot is misleading: nothing before it, no dot at all, or a
         // dot in the directory part alone.
         s.Texture(0, 3, ".png").Texture(0, 0, "noext").Texture(0, 0, "dir.d/file");
         s.Texture(0, 0, "trail.").Texture(0, 5, "x.png").Texture(0, 200, "y.png");
         // The length 6 is given because a string built from the literal alone would end at the
         // embedded zero and hold just "a.p".
         s.Texture(0, 0, std::string("a.p\0ng", 6)).Texture(0, 1, "\xff\xfe.\xc0\x80");
         s.Texture(0, 1, "\xe2\x82.mng").Texture(0, 2, "x.\xc4\xb0").Texture(0, 2, "..");
         // Gives control 1, the standalone one, the same kind of file with `allowMng` off and on;
         // control 0 belongs to the push button.
         s.ButtonTexture(1, 0, 0, "anim.mng").ButtonTexture(1, 0, 1, "anim.MNG");
         s.ButtonTexture(1, 2, 0, "b.mngx").ButtonTexture(1, 9, 1, "c.png");
         s.ButtonTexture(0, 1, 0, "pic.jpeg").Alpha(0, 0, 0).Alpha(0, 77, 2).Alpha(0, 1, 9);
       }},
      {"labels_and_tooltips",
       [](Seq& s) {
         s.Push().TestButton(3);
         s.Label(0, "Accept").Label(0, "\xc3\x28\xa0\xa1").Label(0, std::string("a\0b", 3));
         s.Label(0, "")
             .Tooltip(0, "\xf0\x9f\x98\x80 tip")
             .Tooltip(1, "\xed\xa0\x80")
             .Tooltip(0, "");
         s.Label(1, "ignored");
       }},
      {"dimensions",
       [](Seq& s) {
         s.Push().Frame().TestButton(1);
         s.DimensionPixels(0, 0, 30, 20)
             .DimensionPixels(0, 1, 12, 11)
             .Dimension(0, 0, kNaN, kInfinity);
         s.DimensionPixels(0, 1, -5, 7).Dimension(1, 0, kFloatMax, kDenormal);
         s.Dimension(1, 1, kMinusInfinity, kNegativeZero).DimensionPixels(2, 0, 100, 100);
       }},
      {"host_callbacks",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         s.Listen(0, 0, 0).Listen(0, 0, 1).Listen(0, 0, 2).Listen(1, 0, 0).Click(0);
         s.Pointer(0, E::kEntry).Unlisten(0, 0, 1).Click(0).UnlistenHandle(0, 0);
         // Withdraws the same handle a second time, then another one after its widget has been
         // freed.
         s.UnlistenHandle(0, 0).Click(0).Delay(0).End().UnlistenHandle(0, 1);
       }},
      // Withdrawals by handle: another host's handle changes nothing, the host's own withdraws
      // exactly its registration, also when its slot is reused at once.
      {"handles",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         s.Listen(1, 0, 1).Listen(0, 0, 1).UnlistenHandle(0, 0x80).Click(0).UnlistenHandle(0, 0);
         s.Listen(0, 0, 1).UnlistenHandle(0, 0).Listen(0, 0, 1).Click(0).UnlistenHandle(1, 0x80);
         s.UnlistenHandle(1, 0).Click(0).End();
       }},
      {"callback_added_in_dispatch",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         // The first click runs while the callback is being added, the second with it present from
         // the start. The next line repeats this through kPush instead of a pointer event.
         s.Listen(0, 0, 0).Arm(0, kActAddCallback).Click(0).Click(0).Arm(0, kActAddCallback);
         s.PushIt(0).PushIt(0);
       }},
      {"callbacks_removed_in_dispatch",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         // Registers the same callback twice, so that the removal takes more than one entry out of
         // the list being dispatched.
         s.Listen(0, 0, 0).Listen(0, 0, 0).Arm(0, kActRemoveCallbacks).Click(0).Click(0);
         s.Listen(0, 0, 1).Listen(0, 0, 1).Arm(0, kActRemoveHandle, 3).Click(0);
       }},
      {"host_deletes_itself",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         // The second click finds the host gone. `ReplaceHost` then fills the slot, and the new
         // host has to register for itself on the next line.
         s.Listen(0, 0, 0).Arm(0, kActDeleteSelf).Click(0).Click(0).ReplaceHost(0).Click(0);
         s.Listen(0, 0, 1).Click(0).End();
       }},
      {"host_replaced_under_widgets",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         ShownPush(s, 1, 20, 1);
         s.ReplaceHost(0).ReplaceHost(1).Click(0).Click(1).Push(0).Click(2).End();
       }},
      {"nested_fathers",
       [](Seq& s) {
         // Makes a chain, with the frame as father of the first button and that button as father
         // of the second. Deleting widget 0 on the next line takes away the top of it.
         s.Viewer().Frame().Push(3, 0).Push(3, 1).Anchor(1, 0, 0, 0).Show(1);
         s.Click(0).Click(1).PushIt(2).Delete(0).Click(0).PushIt(1).End();
       }},
      {"layout_moves",
       [](Seq& s) {
         s.Viewer().Frame().Push().Frame();
         // Puts widget 2 into frame 0, then frame 0 into frame 2, then frame 0 into itself, so the
         // layout is asked for cycles as well as for ordinary cells.
         s.Place(0, 1, 0, 2, 1).Place(0, 0, 2, 0, 0).Place(2, 0, 0, 1, 1).Place(0, 0, 0, 0, 0);
         // The second `Unplace` concerns a control that has already been taken out. Widget 1,
         // named as the frame next, is a push button and not a frame.
         s.Unplace(0, 1, 0).Unplace(0, 1, 0).Place(1, 1, 0, -3, -1).Weight(0, 0, 3, kHuge);
         s.Weight(0, 1, 255, kNaN).Weight(1, 0, 0, kMinusInfinity).Delete(0).Delete(1).End();
       }},
      {"pointer_service",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         ShownPush(s, 1, 40);
         s.PointerService(0, 0).PointerService(0, 2, 0).PointerService(0, 2, 0);
         s.PointerService(0, 3, 0).PointerService(0, 4, 0).PointerService(0, 5, 1);
         // The call without a target uses the fixed point instead of a widget. Widget 1 is hidden
         // between two calls of kind 6, so the second one meets a changed scene.
         s.PointerService(0, 2).PointerService(0, 6).Show(1, 0).PointerService(0, 6);
         s.PointerService(0, 3, 0).PointerService(0, 4, 1).PointerService(0, 1).End();
       }},
      {"pointer_service_handlers",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         ShownPush(s, 1, 40);
         s.PointerService(0, 0).Arm(0, kActHidePublisher, 0).PointerService(0, 2, 0);
         s.Arm(0, kActDeletePublisher).PointerService(0, 5, 0).PointerService(0, 6);
         // After the publisher was deleted on the line above, target 0 is the button that used to
         // be widget 1.
         s.Arm(0, kActDelayPublisher).PointerService(0, 5, 0).End().PointerService(0, 6);
       }},
      {"handler_moves_and_cleans",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         s.Arm(0, kActMovePublisher, 5).Click(0).Arm(0, kActCleanPublisher).Click(0);
         s.Arm(0, kActHidePublisher, 2).Click(0).Refresh(0);
       }},
      {"loose_notifications",
       [](Seq& s) {
         for (int k = 0; k < 4; ++k) s.Notification(k).Notification(k);
         s.DropNotification(0, 0).DropNotification(0, 1).DropNotification(0, 2);
         s.DropNotification(1, 2).End().DropNotification(0, 1);
       }},
      {"standalone_controls",
       [](Seq& s) {
         s.Control().Frame().Control(3);
         s.ButtonTexture(0, 0, 1, "a.png").Pointer(0, E::kEntry).Click(0).Pointer(1, E::kPress);
         // The click is made while the setting is 0, before it is put back to 1.
         s.ControlSettings(0, 0, 0).Click(0).ControlSettings(0, 0, 1).ControlSettings(1, 1, 9);
         // Deletes the frame that control 1 was made under, then clicks that control.
         s.Delete(0).Click(1).DelayControl(0).Click(0).End();
       }},
      {"tolerance_changes",
       [](Seq& s) {
         s.Viewer().Frame().Show(0).ToleranceQuarters(2).Anchor(0, 0, 0, 0).Nudge(0, 0, 128);
         s.Nudge(0, 0, 129).Tolerance(kNaN).Anchor(0, 9, 9, 9).Tolerance(kSmallDouble);
         // Under a zero tolerance the same anchor is given twice, so the second call differs from
         // the stored one by exactly nothing.
         s.Tolerance(kZero).Anchor(0, 9, 9, 9).Anchor(0, 9, 9, 9).Tolerance(kResetTolerance);
         s.Connection(0, 0, 0).NudgeConnection(0, 1, 255);
       }},
      {"delete_after_delay",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         // Each pair marks widget 0 and then deletes it at once, which makes the next widget
         // number 0. The three pairs thus go through the push button, the test button and the
         // frame, and `End` runs after all have been deleted.
         s.TestButton(3).Frame().Delay(0).Delete(0).Delay(0).Delete(0).Delay(0).Delete(0).End();
       }},
      {"clean_dependencies",
       [](Seq& s) {
         s.Viewer();
         ShownPush(s, 0, 0);
         s.Clean(0).Refresh(0).Anchor(0, 50, 0, 0).Clean(0).Clean(0).NoViewer().Clean(0);
       }},
      {"identities",
       [](Seq& s) {
         for (int k = 0; k < 7; ++k) s.Identity(k);
         s.Frame().TestButton(3).Push().Control();
         // Asks the same seven questions as before, now with objects alive. The next line asks
         // again while the push button, widget 2, waits for destruction and once more after it is
         // freed.
         for (int k = 0; k < 7; ++k) s.Identity(k);
         s.Delay(2).Identity(2).Identity(6).End().Identity(2);
       }},
      {"many_widgets",
       [](Seq& s) {
         s.Viewer();
         for (int i = 0; i < 44; ++i) {
           if (i % 3 == 0) {
             s.Frame();
           } else if (i % 3 == 1) {
             s.Push();
           } else {
             s.TestButton(3);
           }
           s.Anchor(i, i, -i, i % 5).Show(i);
         }
         // Marks 0, 5, up to 40, nine widgets in all. They stay alive until `End`, so the indices
         // do not shift during this loop.
         for (int i = 0; i < 44; i += 5) s.Delay(i);
         s.End();
         // Deletion takes effect at once and renumbers the rest: after index 0 goes, index 4 is
         // the widget that was 5 before the loop.
         for (int i = 0; i < 30; i += 4) s.Delete(i);
         s.End();
       }},
  };
}

std::vector<std::pair<std::string, std::string>> StringSeeds() {
  // Parameters: split, start (2), first, length, mode, number (2); then the text.
  auto seed = [](int split, int start, int first, int length, int mode, const std::string& text) {
    // Builds an eight-byte header in front of the text. The casts keep the low byte of a value, so
    // a `first` of -3 is stored as FD.
    std::string s;
    s += static_cast<char>(split);
    // Low byte first: a start of 300 becomes 2C 01, and -5 becomes FB FF.
    s += static_cast<char>(start & 0xFF);
    s += static_cast<char>((start >> 8) & 0xFF);
    s += static_cast<char>(first);
    s += static_cast<char>(length);
    s += static_cast<char>(mode);
    s += '\x07';
    s += '\x01';
    return s + text;
  };
  // The split is chosen to cut the text into what is searched and what is searched for: 9 cuts
  // "icons.png." into "icons.png" and ".". Some literals are written in pieces because a hex
  // escape takes in all the hex digits after it, so an "E" straight after one would become part of
  // it.
  return {
      {"extension", seed(9, 1, 5, 3, 2, "icons.png.")},
      {"mng_upper", seed(8, 1, 4, 3, 2, "ANIM.MNG.")},
      {"overlong", seed(6, 0, 0, 2, 0, "\xc0\x80\xe0\x80\x80\x80")},
      {"surrogate_bytes", seed(6, 0, 1, 1, 1, "\xed\xa0\x80\xed\xbf\xbf\xed")},
      {"past_max", seed(4, 0, 0, 4, 0, "\xf4\x90\x80\x80\xf4")},
      {"truncated", seed(5, 2, 1, 9, 2, "a\xe2\x82z\xf0\x9f\x98")},
      {"lone_continuations", seed(4, 0, 0, 8, 0, "\x80\xbf\x80\xbf\x80")},
      {"dotted_capital_i", seed(6, 0, 0, 3, 0, "\xc4\xb0I\xc4\xb0i")},
      {"sharp_s_and_sigma", seed(8, 0, 1, 4, 1, "\xc3\x9f\xce\xa3\xce\x91\xce\xa3\xce\xa3")},
      {"zero_bytes", seed(5, 0, 0, 7, 0, std::string("a\0b\0c\0", 6) + std::string("\0", 1))},
      {"emoji", seed(8, 1, 1, 2, 2, "\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x80")},
      {"overlapping", seed(8, 3, 2, 3, 1,
                           "abababab"
                           "aba")},
      {"needle_longer", seed(2, 0, 0, 1, 0, "ababab")},
      {"start_past_end", seed(4, 300, 9, 1, 1, "abcdab")},
      {"negative_start", seed(4, -5, -3, 2, 2, "xyzzy")},
      {"unknown_mode", seed(4, 0, 0, 1, 3, "aaaaa")},
      {"negative_mode", seed(4, 0, 0, 1, static_cast<std::uint8_t>(-1), "aaaaa")},
      {"empty", seed(0, 0, 0, 0, 0, "")},
      {"only_needle", seed(0, 0, 0, 0, 0, "needle")},
      {"cjk", seed(9, 0, 1, 2, 0, "\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97")},
      {"combining", seed(6, 0, 0, 3, 2,
                         "e\xcc\x81"
                         "E\xcc\x81"
                         "e\xcc\x81")},
      {"kelvin_and_long_s", seed(5, 0, 0, 5, 0, "\xe2\x84\xaa\xc5\xbfK\xe2\x84\xaa")},
      {"bom_and_nonchars", seed(6, 0, 0, 6, 0, "\xef\xbb\xbf\xef\xbf\xbe\xef\xbf\xbf")},
      {"max_scalar", seed(4, 0, 0, 1, 0, "\xf4\x8f\xbf\xbf\xf4\x8f\xbf\xbf")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <world corpus dir> <strings corpus dir>\n", argv[0]);
    return 2;
  }
  // The loop keeps the returned vector alive until it ends, so the references to its elements stay
  // valid.
  for (auto& [name, build] : WorldSeeds()) {
    // A new sequence for each seed, or the bytes of one would run on into the next.
    Seq s;
    build(s);
    Write(argv[1], name, s.w.bytes);
  }
  // These seeds are finished bytes already and need no builder.
  for (auto& [name, bytes] : StringSeeds()) Write(argv[2], name, bytes);
  return 0;
}
