// A registration whose new method cannot be indexed registers nothing, and the callbacks
// registered before it keep running: a dispatch reads their methods from the method table as
// it is after the failure. Fresh: the table's 17th method makes it grow.
#include <gtest/gtest.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/command/QOBRegistration_p.h>

#include <utility>
#include <vector>

namespace {

class Receiver : public QOBCommand {
 public:
  using QOBCommand::QOBCommand;
  template <int N>
  void On(QOBCommand*, QOBNotification*, void*) {
    heard.push_back(N);
  }
  std::vector<int> heard;
};

template <int N>
QOBAnalyseNotificationMethod Method() {
  return static_cast<QOBAnalyseNotificationMethod>(&Receiver::On<N>);
}

template <int... N>
std::vector<QOBAnalyseNotificationMethod> Methods(std::integer_sequence<int, N...>) {
  return {Method<N>()...};
}

}  // namespace

TEST(FreshMethodTable, AMethodThatCannotBeIndexedLeavesTheEarlierCallbacksRunning) {
  Receiver node(nullptr, "Node");
  QOBNotification notification(0);
  const std::vector<QOBAnalyseNotificationMethod> methods =
      Methods(std::make_integer_sequence<int, 17>());
  std::vector<int> expected;
  for (int i = 0; i < 16; ++i) {  // the table's first 16 entries
    ASSERT_TRUE(node.AddAnalyseNotificationCB(&node, &notification, methods[i], nullptr)) << i;
    expected.push_back(i);
  }
  QOBRegistrationTesting::FailMethodIndexAt(1);
  EXPECT_FALSE(node.AddAnalyseNotificationCB(&node, &notification, methods[16], nullptr));
  QOBAllocationFailure::Reset();
  EXPECT_EQ(node.GetCallbackCount(), 16);

  node.SendNotification(&node, &notification);
  EXPECT_EQ(node.heard, expected);

  // The same method is indexed once the index can grow, and runs after the others.
  ASSERT_TRUE(node.AddAnalyseNotificationCB(&node, &notification, methods[16], nullptr));
  node.heard.clear();
  expected.push_back(16);
  node.SendNotification(&node, &notification);
  EXPECT_EQ(node.heard, expected);
}
