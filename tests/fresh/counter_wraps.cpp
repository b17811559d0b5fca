// The frame counter wraps from its largest value to its smallest, without overflow, and the
// next push button's control is named from the wrapped value.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <cstdint>
#include <limits>

namespace {
struct CounterAccess : HXNMrl3DImmersivePushButton {
  static void Set(std::int32_t value) { _counter = value; }
  static std::int32_t Get() { return _counter; }
};
}  // namespace

TEST(FreshCounter, WrapsFromTheLargestValueToTheSmallest) {
  QOBCommand father(nullptr, "Father");
  CounterAccess::Set(std::numeric_limits<std::int32_t>::max() - 1);
  auto* last = new HXNMrl3DImmersivePushButton(&father, "Last");
  EXPECT_EQ(CounterAccess::Get(), std::numeric_limits<std::int32_t>::max());
  auto* wrapped = new HXNMrl3DImmersivePushButton(&father, "Wrapped");
  EXPECT_EQ(CounterAccess::Get(), std::numeric_limits<std::int32_t>::min());
  EXPECT_STREQ(last->GetVidButton()->GetName().ConvertToChar(), "LivePushBtn2147483647");
  EXPECT_STREQ(wrapped->GetVidButton()->GetName().ConvertToChar(), "LivePushBtn-2147483648");
  last->RequestDelayedDestruction();
  wrapped->RequestDelayedDestruction();
  QOBTransaction::End();
}
