// In a fresh process every frame counts: two frames and another button come before the first
// push button, which is then number 4; destroying them never lowers the counter.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlRect.h>

namespace {
class OtherButton : public HXNMrl3DImmersiveButton {
 public:
  using HXNMrl3DImmersiveButton::HXNMrl3DImmersiveButton;
  void SetTexture(const QOBUnicodeString&, QOBVidState) override {}
  QOBVidCtlRect* GetVidButton() override { return nullptr; }
};
}  // namespace

TEST(FreshCounter, FramesAndButtonsBeforeThePushButtonCount) {
  QOBCommand father(nullptr, "Father");
  auto* a = new HXNMrl3DImmersiveFrame(&father, "A");
  auto* b = new HXNMrl3DImmersiveFrame(&father, "B");
  auto* c = new OtherButton(&father, "C");
  auto* push = new HXNMrl3DImmersivePushButton(&father, "Push");
  EXPECT_STREQ(push->GetVidButton()->GetName().ConvertToChar(), "LivePushBtn4");

  a->RequestDelayedDestruction();
  delete b;
  c->RequestDelayedDestruction();
  push->RequestDelayedDestruction();
  QOBTransaction::End();

  auto* later = new HXNMrl3DImmersivePushButton(&father, "Later");
  EXPECT_STREQ(later->GetVidButton()->GetName().ConvertToChar(), "LivePushBtn5");
  later->RequestDelayedDestruction();
  QOBTransaction::End();
}
