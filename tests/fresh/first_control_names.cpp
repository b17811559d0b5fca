// In a fresh process the first push button's control is "LivePushBtn1", the next "LivePushBtn2".
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlRect.h>

TEST(FreshCounter, FirstPushButtonsNameTheirControlsFromOne) {
  QOBCommand father(nullptr, "Father");
  auto* first = new HXNMrl3DImmersivePushButton(&father, "First");
  auto* second = new HXNMrl3DImmersivePushButton(&father, "Second");
  EXPECT_STREQ(first->GetVidButton()->GetName().ConvertToChar(), "LivePushBtn1");
  EXPECT_STREQ(second->GetVidButton()->GetName().ConvertToChar(), "LivePushBtn2");
  first->RequestDelayedDestruction();
  second->RequestDelayedDestruction();
  QOBTransaction::End();
}
