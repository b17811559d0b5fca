// In a fresh process, the first query of a notification class registers that class alone.
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <gmock/gmock.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBMetaClass.h>

using ::testing::ElementsAre;

// Journals the first identity query of one notification class and checks that the base's meta
// object is asked for before the class itself is registered.
TEST(FreshRegistration, FirstNotificationQueryRegistersOnlyItsClass) {
  QOBCallJournal::Start();
  QOBMetaClass* meta = HXNMrlBtnTranspNotif::MetaObject();
  std::vector<std::string> library;
  for (const std::string& e : QOBCallJournal::Entries()) {
    if (e.rfind("fct_RetrieveMetaObject HXNMrl", 0) == 0 || e == "QOBNotification::MetaObject")
      library.push_back(e);
  }
  EXPECT_THAT(library, ElementsAre("QOBNotification::MetaObject",
                                   "fct_RetrieveMetaObject HXNMrlBtnTranspNotif"));
  // Asks for the base only after the journal was read, so this call cannot add to the checked
  // entries.
  EXPECT_EQ(meta->GetBaseClass(), QOBNotification::MetaObject());
}
