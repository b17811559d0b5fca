// AddressSanitizer sees inside the platform's own allocators: a pooled object or a
// registration slot used after it was freed, or freed twice, is reported where it happens.
// Built only with AddressSanitizer (tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <platform/command/QOBRegistration_p.h>
#include <platform/object/QOBMemoryCheck_p.h>
#include <platform/object/QOBObjectPools_p.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>

#include <functional>
#include <ostream>
#include <string>

#if !QOB_ADDRESS_SANITIZER
#error "built only with AddressSanitizer"
#endif

namespace {

static_assert(sizeof(QOBVidCtlPushButton) >= qob_internal::kPooledFrom &&
                  sizeof(QOBVidCtlPushButton) <= qob_internal::kPooledTo,
              "push buttons come from the object pools");

// A push button whose only reference is dropped: its memory is back in its pool.
QOBVidCtlPushButton* EndedButton() {
  auto* button = new QOBVidCtlPushButton(nullptr, "Gone", 1);
  button->Release();
  return button;
}

struct Misuse {
  const char* name;
  std::function<void()> act;
  const char* report;  // what ASan says, and where
};
void PrintTo(const Misuse& m, std::ostream* os) { *os << m.name; }

class FreedMemory : public ::testing::TestWithParam<Misuse> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(FreedMemory, IsReportedWhereItIsTouched) {
  EXPECT_DEATH(GetParam().act(), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Allocators, FreedMemory,
    ::testing::Values(
        Misuse{"pooledWidgetUsedAfterFree", [] { EndedButton()->AddRef(); }, "use-after-poison"},
        Misuse{"pooledWidgetFreedTwice",
               [] { QOBBaseUnknown::operator delete(EndedButton(), sizeof(QOBVidCtlPushButton)); },
               "use-after-poison.*FreePooled"},
        Misuse{"registrationSlotUsedAfterFree",
               [] {
                 QOBRegistration* r = QOBRegistrationTesting::AllocateSlot();
                 ASSERT_NE(r, nullptr);
                 QOBRegistrationTesting::FreeSlot(r);
                 static_cast<void>(*static_cast<QOBCommand* volatile*>(&r->subscriber));
               },
               "use-after-poison"},
        Misuse{"registrationSlotFreedTwice",
               [] {
                 QOBRegistration* r = QOBRegistrationTesting::AllocateSlot();
                 ASSERT_NE(r, nullptr);
                 QOBRegistrationTesting::FreeSlot(r);
                 QOBRegistrationTesting::FreeSlot(r);
               },
               "use-after-poison.*Release"}),
    [](const ::testing::TestParamInfo<Misuse>& p) { return std::string(p.param.name); });

// The same memory handed out again is usable: the poisoning follows the slots' reuse.
TEST(FreedMemory, IsUsableOnceHandedOutAgain) {
  QOBVidCtlPushButton* first = EndedButton();
  auto* again = new QOBVidCtlPushButton(nullptr, "Again", 1);
  EXPECT_EQ(again, first) << "the slot freed last is taken first";
  EXPECT_EQ(again->AddRef(), 2u);
  again->Release();
  again->Release();

  QOBRegistration* r = QOBRegistrationTesting::AllocateSlot();
  ASSERT_NE(r, nullptr);
  QOBRegistrationTesting::FreeSlot(r);
  QOBRegistration* reused = QOBRegistrationTesting::AllocateSlot();
  ASSERT_EQ(reused, r);
  EXPECT_EQ(reused->subscriber, nullptr);
  QOBRegistrationTesting::FreeSlot(reused);
}

}  // namespace
