// Class identity of the seven classes: registration, queries, and the marker export.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIMarker.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <gmock/gmock.h>
#include <platform/object/QOBMetaClass.h>

#include <cstring>
#include <functional>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Checks the identity functions of the library's classes against one table, a row for each class.
// The ROW macro fills in the static functions and the expected name and size, and a factory in
// each row supplies an object to query; the parameterized tests then run once for every row.
// Factories return objects whose end is already arranged, so a test only queries them and must do
// so before the transaction ends. The remaining tests cover what a table cannot: the answers
// through base pointers, which queries reach the platform, and the argument notifications carry.
struct ClassRow {
  const char* name;
  // Functions rather than their results: the table is built before the tests start, and in this
  // way building it queries no class.
  const GUID& (*classId)();
  const char* (*className)();
  QOBMetaClass* (*metaObject)();
  QOBBaseUnknown* (*createItself)();
  QOBMetaClass* (*baseMetaObject)();
  std::int32_t size;
  // Gives an instance whose most derived library class is this one.
  std::function<QOBBaseUnknown*(QOBCommand* father)> instance;
};
// Printed by name: GoogleTest's fallback prints the raw bytes, padding (never written) included.
void PrintTo(const ClassRow& row, std::ostream* os) { *os << row.name; }

// The expected name is the class token turned into text, and the expected size is the compiler's,
// so neither comes from the functions under test. A factory passed as make must keep its commas
// inside parentheses, or the preprocessor splits it into further arguments.
#define ROW(Class, Base, make)                                                            \
  ClassRow {                                                                              \
#Class, &Class::ClassId, &Class::ClassName, &Class::MetaObject, &Class::CreateItself, \
        &Base::MetaObject, static_cast < std::int32_t>(sizeof(Class)), make               \
  }

// Fills in SetTexture and GetVidButton with nothing behind them, so that an object can be made
// whose most derived library class is HXNMrl3DImmersiveButton. It declares no identity of its own,
// therefore IsA still answers with the library class.
class PlainButton : public HXNMrl3DImmersiveButton {
 public:
  using HXNMrl3DImmersiveButton::HXNMrl3DImmersiveButton;
  void SetTexture(const QOBUnicodeString&, QOBVidState) override {}
  QOBVidCtlRect* GetVidButton() override { return nullptr; }
};

// Instances are ended by the fixture's transaction.
QOBBaseUnknown* Ending(HXNMrl3DImmersiveFrame* frame) {
  // The frame can still be queried after the request, which is why the pointer may be returned.
  frame->RequestDelayedDestruction();
  return frame;
}
// A notification has no father to end it here, so it goes to the cleaner, which deletes it when
// the transaction ends. The caller must not delete it.
QOBBaseUnknown* Handed(QOBNotification* n) {
  QOBCleaner::DeleteOnTransactionEnd(n);
  return n;
}

const ClassRow kRows[] = {
    ROW(HXNMrl3DImmersiveFrame, QOBVidLayGrid,
        [](QOBCommand* f) { return Ending(new HXNMrl3DImmersiveFrame(f, "F")); }),
    ROW(HXNMrl3DImmersiveButton, HXNMrl3DImmersiveFrame,
        [](QOBCommand* f) { return Ending(new PlainButton(f, "B")); }),
    ROW(HXNMrl3DImmersivePushButton, HXNMrl3DImmersiveButton,
        [](QOBCommand* f) { return Ending(new HXNMrl3DImmersivePushButton(f, "P")); }),
    ROW(HXNMrlVidPushButton, QOBVidCtlPushButton,
        [](QOBCommand* f) {
          auto* p = new HXNMrl3DImmersivePushButton(f, "P");
          // Fetched before the button is ended, because GetVidButton answers null once destruction
          // has been requested.
          QOBBaseUnknown* control = p->GetVidButton();
          Ending(p);  // ends the control too
          return control;
        }),
    ROW(HXNMrlBtnDisapNotif, QOBNotification,
        [](QOBCommand*) { return Handed(new HXNMrlBtnDisapNotif); }),
    ROW(HXNMrlBtnTranspNotif, QOBNotification,
        [](QOBCommand*) { return Handed(new HXNMrlBtnTranspNotif); }),
    ROW(HXNMrlSelectionUIBtnPushNotif, QOBNotification,
        [](QOBCommand*) { return Handed(new HXNMrlSelectionUIBtnPushNotif); }),
};

class IdentityTest : public WorldTest, public ::testing::WithParamInterface<ClassRow> {};

TEST_P(IdentityTest, RegistersUnderItsNameBaseAndModule) {
  const ClassRow& row = GetParam();
  QOBMetaClass* meta = row.metaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(row.className(), row.name);
  EXPECT_STREQ(meta->GetClassName(), row.name);
  // Compares addresses: both functions must hand out the same GUID object, not just equal values.
  EXPECT_EQ(&row.classId(), &meta->GetClassId());
  EXPECT_EQ(meta->GetBaseClass(), row.baseMetaObject());
  EXPECT_EQ(meta->GetTypeOfClass(), 1);
  EXPECT_STREQ(meta->GetLateTypeName(), "QOBNull");
  EXPECT_STREQ(meta->GetModuleName(), "VORKMrlSelectionCommands");
  EXPECT_EQ(meta->GetInstanceSize(), row.size);
}

TEST_P(IdentityTest, InstanceAnswersForItsMostDerivedClass) {
  const ClassRow& row = GetParam();
  QOBBaseUnknown* object = row.instance(&father);
  EXPECT_STREQ(object->IsA(), row.className());
  EXPECT_EQ(object->GetMetaObject(), row.metaObject());
  EXPECT_EQ(object->IsAKindOf(row.name), 1);
  // The class itself answers 1 and a base answers more, so the root must lie above 1 in every row.
  // An unknown name and a null name both answer 0.
  EXPECT_GT(object->IsAKindOf("QOBBaseUnknown"), 1);
  EXPECT_EQ(object->IsAKindOf("NoSuchClass"), 0);
  EXPECT_EQ(object->IsAKindOf(nullptr), 0);
}

TEST_P(IdentityTest, CreateItselfIsNullAndRegistersNothing) {
  // Started just before the call, so the journal holds only what createItself causes. A class
  // registering itself would show up under one of the two prefixes.
  QOBCallJournal::Start();
  EXPECT_EQ(GetParam().createItself(), nullptr);
  EXPECT_THAT(Calls({"fct_RetrieveMetaObject", "QOBVidLayGrid::MetaObject"}), IsEmpty());
}

// The row name becomes part of the test name, so it must be unique and a valid identifier, as
// class names are.
INSTANTIATE_TEST_SUITE_P(SevenClasses, IdentityTest, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(WorldTest, IsAThroughABasePointerAnswersTheMostDerivedClass) {
  auto* push = new HXNMrl3DImmersivePushButton(&father, "P");
  HXNMrl3DImmersiveFrame* asFrame = push;
  QOBBaseUnknown* asRoot = push;
  EXPECT_STREQ(asFrame->IsA(), "HXNMrl3DImmersivePushButton");
  EXPECT_STREQ(asRoot->IsA(), "HXNMrl3DImmersivePushButton");
  // The meta class's answer passes unchanged: 1 + steps up the class tree.
  EXPECT_EQ(asRoot->IsAKindOf("HXNMrl3DImmersiveButton"), 2);
  EXPECT_EQ(asRoot->IsAKindOf("HXNMrl3DImmersiveFrame"), 3);
  // Counted from the push button: itself 1, button 2, frame 3, grid 4. A class off this line
  // answers 0, like the notification below.
  EXPECT_EQ(asRoot->IsAKindOf("QOBVidLayGrid"), 4);
  EXPECT_EQ(asRoot->IsAKindOf("QOBNotification"), 0);
  push->RequestDelayedDestruction();
}

TEST_F(WorldTest, AfterTheFirstQueryOnlyIsAKindOfCallsThePlatform) {
  auto* push = new HXNMrl3DImmersivePushButton(&father, "P");
  // Done before the journal starts, so that any registration the first query brings is not
  // recorded.
  HXNMrl3DImmersivePushButton::ClassName();
  QOBCallJournal::Start();
  HXNMrl3DImmersivePushButton::ClassId();
  HXNMrl3DImmersivePushButton::ClassName();
  HXNMrl3DImmersivePushButton::MetaObject();
  HXNMrl3DImmersiveButton::ClassName();
  HXNMrl3DImmersiveFrame::MetaObject();
  push->GetMetaObject();
  push->IsA();
  push->IsAKindOf("QOBCommand");
  // Asked twice on purpose: two journal entries show that the answer is fetched anew each time and
  // not remembered.
  push->IsAKindOf("QOBCommand");
  EXPECT_THAT(QOBCallJournal::Entries(), ElementsAre("QOBMetaClass::IsAKindOf QOBCommand",
                                                     "QOBMetaClass::IsAKindOf QOBCommand"));
  push->RequestDelayedDestruction();
}

TEST_F(WorldTest, NotificationsCarryNoDataOfTheirOwn) {
  EXPECT_EQ(sizeof(HXNMrlBtnDisapNotif), sizeof(QOBNotification));
  EXPECT_EQ(sizeof(HXNMrlBtnTranspNotif), sizeof(QOBNotification));
  EXPECT_EQ(sizeof(HXNMrlSelectionUIBtnPushNotif), sizeof(QOBNotification));
  HXNMrlBtnDisapNotif a, b;
  EXPECT_EQ(a.GetMetaObject(), b.GetMetaObject());
  // The two notifications are siblings under QOBNotification, so neither is a kind of the other.
  EXPECT_EQ(HXNMrlBtnTranspNotif().IsAKindOf("HXNMrlBtnDisapNotif"), 0);
}

// Every notification class is built with the argument 0, including the objects the widgets
// create for themselves.
TEST_F(WorldTest, EveryNotificationIsBuiltWithArgumentZero) {
  EXPECT_EQ(HXNMrlBtnDisapNotif().GetArgument(), 0);
  EXPECT_EQ(HXNMrlBtnTranspNotif().GetArgument(), 0);
  EXPECT_EQ(HXNMrlSelectionUIBtnPushNotif().GetArgument(), 0);
  auto* push = new HXNMrl3DImmersivePushButton(&father, "Push");
  ASSERT_NE(push->GetPushBActivateNotification(), nullptr);
  EXPECT_EQ(push->GetPushBActivateNotification()->GetArgument(), 0);
  push->RequestDelayedDestruction();
  // On the stack, so its destructor ends it at the closing brace without a request for
  // destruction.
  TestButton button(&father, "Button");
  ASSERT_NE(button.DisapNotif(), nullptr);
  ASSERT_NE(button.TranspNotif(), nullptr);
  EXPECT_EQ(button.DisapNotif()->GetArgument(), 0);
  EXPECT_EQ(button.TranspNotif()->GetArgument(), 0);
}

TEST(Marker, AnswersOneOnEveryCall) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI(), 1);
}

}  // namespace
