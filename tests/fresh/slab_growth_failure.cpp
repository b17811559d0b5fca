// A registration that needs a new slab when none can be had registers nothing, and the
// registrations made before it keep working: withdrawing them follows their links through the
// slabs' table as it is after the failure. Fresh: the slab table grows with this slab.
#include <gtest/gtest.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/command/QOBRegistration_p.h>

#include <cstddef>
#include <vector>

namespace {

class Counter : public QOBCommand {
 public:
  using QOBCommand::QOBCommand;
  void Count(QOBCommand*, QOBNotification*, void*) { ++calls; }
  int calls = 0;
};

const auto kCount = static_cast<QOBAnalyseNotificationMethod>(&Counter::Count);

}  // namespace

TEST(FreshSlabGrowth, AFailedNewSlabLeavesTheRegistrationsBeforeItWorking) {
  Counter node(nullptr, "Node");
  QOBNotification notification(0);
  std::vector<QOBCallback> made;
  // The first slab is had, the second not: registrations stop at the first slab's end.
  QOBRegistrationTesting::FailNewSlabAt(2);
  for (int i = 0; i < 5000; ++i) {
    const QOBCallback handle = node.AddAnalyseNotificationCB(&node, &notification, kCount, nullptr);
    if (!handle) break;
    made.push_back(handle);
  }
  QOBAllocationFailure::Reset();
  ASSERT_GT(made.size(), 1u);
  ASSERT_LT(made.size(), 5000u) << "no registration needed a second slab";
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), made.size());
  EXPECT_EQ(node.GetCallbackCount(), static_cast<int>(made.size()));

  // Withdrawing every other one unlinks it from its neighbours in the node's lists.
  for (std::size_t i = 1; i < made.size(); i += 2) node.RemoveCallback(made[i]);
  const std::size_t left = (made.size() + 1) / 2;
  EXPECT_EQ(node.GetCallbackCount(), static_cast<int>(left));
  node.SendNotification(&node, &notification);
  EXPECT_EQ(node.calls, static_cast<int>(left));

  // Storage again: a second slab is had, and everything withdraws.
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(node.AddAnalyseNotificationCB(&node, &notification, kCount, nullptr)) << i;
  for (std::size_t i = 0; i < made.size(); i += 2) node.RemoveCallback(made[i]);
  EXPECT_EQ(node.GetCallbackCount(), 1000);
  node.calls = 0;
  node.SendNotification(&node, &notification);
  EXPECT_EQ(node.calls, 1000);
  for (int i = 0; i < 1000; ++i) node.RemoveAnalyseNotificationCB(&node, &notification);
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), 0u);
}
