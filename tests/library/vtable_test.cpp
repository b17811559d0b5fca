// Virtual slot order of the library's classes, read from pointers to virtual members (on the
// Itanium C++ ABI such a pointer holds 1 + the slot's byte offset in the virtual table).
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Turns a pointer to a virtual member into its index in the table. With 8-byte pointers, slot 3
// lies at byte offset 24 and is stored as 25, and (25 - 1) / 8 gives 3 again.
template <typename Member>
long Slot(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t), "Itanium member pointer");
  std::uintptr_t raw[2];
  // The bytes are copied because the language has no cast from a member pointer to an integer.
  std::memcpy(raw, &member, sizeof raw);
  // These are EXPECTs because ASSERT macros need a function returning void. After a failure the
  // function still returns a number, which then means nothing.
  EXPECT_EQ(raw[0] & 1u, 1u) << "not a virtual member";
  // A nonzero second word would mean that the member belongs to a base placed further inside the
  // object, whose slots are counted in another table.
  EXPECT_EQ(raw[1], 0u) << "unexpected this-adjustment";
  return static_cast<long>((raw[0] - 1) / sizeof(void*));
}

// Each probe adds one virtual after its base's: its slot is the base's number of slots.
struct GridProbe : QOBVidLayGrid {
  // Needs no body: on this ABI the pointer holds only an offset, and no probe is ever constructed.
  virtual void Probe();
};
struct FrameProbe : HXNMrl3DImmersiveFrame {
  virtual void Probe();
};
struct ButtonProbe : HXNMrl3DImmersiveButton {
  virtual void Probe();
  // Protected handlers are named through the probe; their type stays the button's.
  static std::vector<long> Protected() {
    // The order matters twice: it must match the slot order after the public operations, and
    // PushButtonOverridesAndAddsTwo picks OnMouseEntry as [1] and OnEndMoveOver as [3].
    return {Slot(&ButtonProbe::OnBeginMoveOver), Slot(&ButtonProbe::OnMouseEntry),
            Slot(&ButtonProbe::OnClickBtn), Slot(&ButtonProbe::OnEndMoveOver),
            Slot(&ButtonProbe::ManageBtnSubscription)};
  }
};
struct PushButtonProbe : HXNMrl3DImmersivePushButton {
  virtual void Probe();
};
struct CtlProbe : QOBVidCtlPushButton {
  virtual void Probe();
};
struct VidProbe : HXNMrlVidPushButton {
  virtual void Probe();
};
struct NotificationProbe : QOBNotification {
  virtual void Probe();
};
// Serves as the probe for each of the three notification classes, to be compared with
// NotificationProbe.
template <typename T>
struct Derived : T {
  virtual void Probe();
};

// Builds the expected run of slots: Consecutive(5, 3) would give 5, 6, 7.
std::vector<long> Consecutive(long first, int count) {
  std::vector<long> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

TEST(VirtualSlots, RootIdentitySlotsFollowTheDestructor) {
  // Two destructor entries (complete, deleting), then the three identity queries.
  EXPECT_EQ(Slot(&QOBBaseUnknown::GetMetaObject), 2);
  EXPECT_EQ(Slot(&QOBBaseUnknown::IsA), 3);
  EXPECT_EQ(Slot(&QOBBaseUnknown::IsAKindOf), 4);
  EXPECT_EQ(Slot(&HXNMrl3DImmersivePushButton::IsAKindOf), 4);  // overrides reuse the slots
}

TEST(VirtualSlots, FrameAddsItsTenOperationsInOrder) {
  // The number of slots in the frame's base is also the index of the first slot the frame adds.
  const long base = Slot(&GridProbe::Probe);
  using F = HXNMrl3DImmersiveFrame;
  // Comparing whole lists catches a swapped pair as well as an inserted method. An operation that
  // overrode one of the base's would show a slot below base and fail too.
  EXPECT_EQ((std::vector<long>{Slot(&F::Refresh), Slot(&F::SetVisibility), Slot(&F::SetAnchorPoint),
                               Slot(&F::GetAnchorPoint), Slot(&F::SetConnectionPoint),
                               Slot(&F::GetConnectionPoint), Slot(&F::IsRefreshed),
                               Slot(&F::IsVisibilityRefreshed), Slot(&F::IsPositionRefreshed),
                               Slot(&F::GetVisibility)}),
            Consecutive(base, 10));
  // Shows that no further virtual follows the ten listed ones.
  EXPECT_EQ(Slot(&FrameProbe::Probe), base + 10);
  // An equal slot means the frame overrides the widget's method or inherits it, and does not add a
  // new one.
  EXPECT_EQ(Slot(&F::RequestDelayedDestruction), Slot(&QOBVidWidget::RequestDelayedDestruction));
}

TEST(VirtualSlots, ButtonAddsItsSixteenOperationsInOrder) {
  const long base = Slot(&FrameProbe::Probe);
  using B = HXNMrl3DImmersiveButton;
  // Eleven public operations come first; the five protected handlers appended below complete the
  // sixteen.
  std::vector<long> slots = {Slot(&B::GetMouseLeaveNotification),
                             Slot(&B::GetMouseMoveOverNotification),
                             Slot(&B::GetMouseEntryNotification),
                             Slot(&B::GetClickNotification),
                             Slot(&B::SetTexture),
                             Slot(&B::SetTextureAlpha),
                             Slot(&B::SetTooltip),
                             Slot(&B::SetMinimumDimension),
                             Slot(&B::SetDimension),
                             Slot(&B::RestoreOpacity),
                             Slot(&B::GetVidButton)};
  for (long s : ButtonProbe::Protected()) slots.push_back(s);
  EXPECT_EQ(slots, Consecutive(base, 16));
  EXPECT_EQ(Slot(&ButtonProbe::Probe), base + 16);
  // Refresh and SetVisibility stay in the frame's slots, so a call through a frame pointer reaches
  // the button's version.
  EXPECT_EQ(Slot(&B::Refresh), Slot(&HXNMrl3DImmersiveFrame::Refresh));
  EXPECT_EQ(Slot(&B::SetVisibility), Slot(&HXNMrl3DImmersiveFrame::SetVisibility));
}

TEST(VirtualSlots, PushButtonOverridesAndAddsTwo) {
  const long base = Slot(&ButtonProbe::Probe);
  using P = HXNMrl3DImmersivePushButton;
  using B = HXNMrl3DImmersiveButton;
  EXPECT_EQ(Slot(&P::SetTexture), Slot(&B::SetTexture));
  EXPECT_EQ(Slot(&P::GetVidButton), Slot(&B::GetVidButton));
  // Compared through ButtonProbe's list because the button's own handlers are protected and cannot
  // be named from here.
  EXPECT_EQ(Slot(&P::OnMouseEntry), ButtonProbe::Protected()[1]);
  EXPECT_EQ(Slot(&P::OnEndMoveOver), ButtonProbe::Protected()[3]);
  // Only these two methods take new slots, directly after the button's last one; the probe at base
  // + 2 confirms that nothing follows them.
  EXPECT_EQ(Slot(&P::GetPushBActivateNotification), base);
  EXPECT_EQ(Slot(&P::PushTheButton), base + 1);
  EXPECT_EQ(Slot(&PushButtonProbe::Probe), base + 2);
}

TEST(VirtualSlots, ControlAndNotificationsAddNone) {
  // Equal first free slots mean that the derived class adds no virtual of its own: a new one would
  // move VidProbe's slot up by one.
  EXPECT_EQ(Slot(&VidProbe::Probe), Slot(&CtlProbe::Probe));
  const long notification = Slot(&NotificationProbe::Probe);
  EXPECT_EQ(Slot(&Derived<HXNMrlBtnDisapNotif>::Probe), notification);
  EXPECT_EQ(Slot(&Derived<HXNMrlBtnTranspNotif>::Probe), notification);
  EXPECT_EQ(Slot(&Derived<HXNMrlSelectionUIBtnPushNotif>::Probe), notification);
}

}  // namespace
