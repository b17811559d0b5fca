// In a fresh process, the first identity query of the push button registers the frame, the
// button and the push button, in that order, after asking the platform for the grid's meta object.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <gmock/gmock.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBMetaClass.h>

using ::testing::ElementsAre;

namespace {

std::vector<std::string> LibraryCalls() {
  std::vector<std::string> out;
  for (const std::string& e : QOBCallJournal::Entries()) {
    if (e == "QOBVidLayGrid::MetaObject" || e.rfind("fct_RetrieveMetaObject HXNMrl", 0) == 0)
      out.push_back(e);
  }
  return out;
}

TEST(FreshRegistration, PushButtonClassNameRegistersBasesFirst) {
  QOBCallJournal::Start();
  EXPECT_STREQ(HXNMrl3DImmersivePushButton::ClassName(), "HXNMrl3DImmersivePushButton");
  EXPECT_THAT(LibraryCalls(), ElementsAre("QOBVidLayGrid::MetaObject",
                                          "fct_RetrieveMetaObject HXNMrl3DImmersiveFrame",
                                          "fct_RetrieveMetaObject HXNMrl3DImmersiveButton",
                                          "fct_RetrieveMetaObject HXNMrl3DImmersivePushButton"));

  // From now on no identity operation of the three classes registers or asks a base again.
  QOBCallJournal::Start();
  HXNMrl3DImmersivePushButton::ClassId();
  HXNMrl3DImmersivePushButton::MetaObject();
  HXNMrl3DImmersiveButton::ClassName();
  HXNMrl3DImmersiveFrame::ClassId();
  HXNMrl3DImmersiveFrame::MetaObject()->IsAKindOf("QOBVidLayGrid");
  EXPECT_THAT(QOBCallJournal::Entries(), ElementsAre("QOBMetaClass::IsAKindOf QOBVidLayGrid"));
}

}  // namespace
