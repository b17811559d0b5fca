// In a fresh process, CreateItself of every class answers null and registers nothing: no meta
// object is asked of the platform, the library's or its bases'.
#include <HXNMrlSelectionUI/HXNMrl3DImmersiveButton.h>
#include <HXNMrlSelectionUI/HXNMrl3DImmersiveFrame.h>
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <gmock/gmock.h>
#include <platform/object/QOBCallJournal.h>

using ::testing::IsEmpty;

TEST(FreshRegistration, CreateItselfRegistersNothing) {
  QOBCallJournal::Start();
  EXPECT_EQ(HXNMrl3DImmersiveFrame::CreateItself(), nullptr);
  EXPECT_EQ(HXNMrl3DImmersiveButton::CreateItself(), nullptr);
  EXPECT_EQ(HXNMrl3DImmersivePushButton::CreateItself(), nullptr);
  EXPECT_EQ(HXNMrlVidPushButton::CreateItself(), nullptr);
  EXPECT_EQ(HXNMrlBtnDisapNotif::CreateItself(), nullptr);
  EXPECT_EQ(HXNMrlBtnTranspNotif::CreateItself(), nullptr);
  EXPECT_EQ(HXNMrlSelectionUIBtnPushNotif::CreateItself(), nullptr);
  std::vector<std::string> registrations;
  for (const std::string& e : QOBCallJournal::Entries())
    if (e.rfind("fct_RetrieveMetaObject", 0) == 0 || e.find("::MetaObject") != std::string::npos)
      registrations.push_back(e);
  EXPECT_THAT(registrations, IsEmpty());
  // The journal does see registrations: the first identity query after them makes some.
  QOBCallJournal::Start();
  HXNMrlBtnDisapNotif::ClassName();
  EXPECT_FALSE(QOBCallJournal::Entries().empty());
}
