// What docs/host-guide.md tells a host developer and no other test shows: a button's size on
// the viewer comes from its dimension, never from its label; and the parts of the classes that
// the host's binary interface fixes (parameter types of the flag arguments, member order).
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fixture.h"

namespace {

class HostGuideTest : public WorldTest {};

struct SizeCase {
  const char* label;
  QOBMathPoint2Df dimension;  // 0 x 0: none set
  float width, height;        // as placed on the viewer
};

TEST_F(HostGuideTest, PlacedSizeIsTheDimensionOrTheTenByTenMinimumWhateverTheLabel) {
  const SizeCase cases[] = {
      {"", {0, 0}, 10, 10},
      {"A label far wider than ten pixels", {0, 0}, 10, 10},
      {"Accept", {120, 30}, 120, 30},
      {"Accept", {4, 50}, 10, 50},  // each axis at least the minimum
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto* button = new HXNMrl3DImmersivePushButton(&father, "Sized");
    button->SetLabel(c.label);
    if (c.dimension.x != 0) button->SetDimension(c.dimension);
    button->SetAnchorPoint(QOBMathPoint(0, 0, 0), yes);
    button->SetVisibility(yes, yes);
    const QOBVizPlacement placed = viewer->GetPlacement(button);
    ASSERT_EQ(placed.status, QOBVizPlaced);
    EXPECT_EQ(placed.rect.width, c.width);
    EXPECT_EQ(placed.rect.height, c.height);
    button->RequestDelayedDestruction();
    QOBTransaction::End();
  }
}

// Flag arguments are bytes taken by reference: the mangled names hosts link against say so.
static_assert(std::is_same_v<decltype(&HXNMrl3DImmersiveFrame::SetVisibility),
                             HRESULT (HXNMrl3DImmersiveFrame::*)(const unsigned char&,
                                                                 const unsigned char&)>);
static_assert(
    std::is_same_v<decltype(&HXNMrl3DImmersiveFrame::SetAnchorPoint),
                   void (HXNMrl3DImmersiveFrame::*)(const QOBMathPoint&, const unsigned char&)>);
static_assert(
    std::is_same_v<decltype(&HXNMrl3DImmersiveFrame::SetConnectionPoint),
                   void (HXNMrl3DImmersiveFrame::*)(const QOBMathPoint2Df&, const unsigned char&)>);
static_assert(std::is_same_v<decltype(&HXNMrl3DImmersiveFrame::IsRefreshed),
                             unsigned char (HXNMrl3DImmersiveFrame::*)()>);
static_assert(
    std::is_same_v<decltype(&HXNMrlVidPushButton::SetButtonTexture),
                   void (HXNMrlVidPushButton::*)(const QOBUnicodeString&, QOBVidState,
                                                 const unsigned char&, const unsigned char&)>);

// The members subclasses see, in declaration order with their declared types: a host subclass
// compiled against these headers reads them at those places.
struct ButtonLayout : TestButton {
  using TestButton::TestButton;
  static_assert(std::is_same_v<decltype(_subclassInt0), std::int32_t>);
  static_assert(std::is_same_v<decltype(_subclassFlag), unsigned char>);
  static_assert(std::is_same_v<decltype(_btnSubscribed), unsigned char>);
  static_assert(std::is_same_v<decltype(_subclassWord1), std::uint64_t>);
  static_assert(std::is_same_v<decltype(_disapNotif), HXNMrlBtnDisapNotif*>);
  static_assert(std::is_same_v<decltype(_subclassObject), QOBBaseUnknown*>);
  static_assert(std::is_same_v<decltype(_subclassPoint), QOBMathPoint2Df>);
  std::vector<std::ptrdiff_t> Offsets() const {
    const ButtonLayout& b = *this;
    const auto* base = reinterpret_cast<const char*>(&b);
    auto at = [base](const void* member) { return static_cast<const char*>(member) - base; };
    return {at(&b._subclassInt0),  at(&b._subclassFlag),   at(&b._visibilityChanged),
            at(&b._btnSubscribed), at(&b._subclassInt1),   at(&b._subclassInt2),
            at(&b._subclassWord1), at(&b._subclassWord2),  at(&b._disapNotif),
            at(&b._transpNotif),   at(&b._subclassObject), at(&b._subclassPoint)};
  }
};
struct ControlLayout : HXNMrlVidPushButton {
  using HXNMrlVidPushButton::HXNMrlVidPushButton;
  static_assert(std::is_same_v<decltype(_extraRef1), void*>);
  static_assert(std::is_same_v<decltype(_restoreAllowed), unsigned char[3]>);
  static_assert(std::is_same_v<decltype(_restoreTexture), QOBUnicodeString[3]>);
  std::vector<std::ptrdiff_t> Offsets() const {
    const ControlLayout& c = *this;
    const auto* base = reinterpret_cast<const char*>(&c);
    auto at = [base](const void* member) { return static_cast<const char*>(member) - base; };
    return {at(&c._extraRef1), at(&c._extraRef2), at(&c._extraRef3), at(&c._restoreAllowed),
            at(&c._restoreTexture)};
  }
};

template <typename T>
void ExpectIncreasing(const std::vector<std::ptrdiff_t>& offsets) {
  for (std::size_t i = 1; i < offsets.size(); ++i)
    EXPECT_LT(offsets[i - 1], offsets[i]) << "member " << i << " moved before member " << i - 1;
  EXPECT_LT(offsets.back(), static_cast<std::ptrdiff_t>(sizeof(T)));
}

TEST_F(HostGuideTest, SubclassMembersKeepTheirDeclaredOrder) {
  auto* button = new ButtonLayout(&father, "Layout");
  auto* control = new ControlLayout(&father, "LayoutControl");
  ExpectIncreasing<ButtonLayout>(button->Offsets());
  ExpectIncreasing<ControlLayout>(control->Offsets());
  control->RequestDelayedDestruction();
  button->RequestDelayedDestruction();
}

}  // namespace
