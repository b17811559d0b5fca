// The thread model: calls from a thread other than the user-interface thread abort in debug
// builds; Adopt hands the platform over to another thread.
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/object/QOBUIThread.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>

#include <functional>
#include <thread>

namespace {

void OnAnotherThread(const std::function<void()>& body) { std::thread(body).join(); }

class UIThread : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds do not check the thread";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QOBUIThread::Adopt();
  }
};

TEST_F(UIThread, CallsFromAnotherThreadAbortWithAClearMessage) {
  QOBCommand node(nullptr, "Node");
  QOBNotification notification(0);
  const char* message = "not the user-interface thread";
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"object construction", [] { QOBNotification other(0); }},
      {"send", [&] { node.SendNotification(&node, &notification); }},
      {"registration",
       [&] { node.AddAnalyseNotificationCB(&node, &notification, nullptr, nullptr); }},
      {"removal by pair", [&] { node.RemoveAnalyseNotificationCB(&node, &notification); }},
      {"deferred deletion", [] { QOBCleaner::DeleteOnTransactionEnd(nullptr); }},
      {"end of transaction", [] { QOBTransaction::End(); }},
      {"viewer service", [] { QOBRulerDecoratedEditorVizuServices::GetVizViewer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(OnAnotherThread(c.call), message);
  }
  // The UI thread itself goes on.
  node.SendNotification(&node, &notification);
  EXPECT_TRUE(QOBUIThread::IsCurrent());
}

TEST_F(UIThread, AdoptHandsThePlatformOverToAnotherThread) {
  bool adopted = false;
  OnAnotherThread([&] {
    QOBUIThread::Adopt();
    QOBCommand node(nullptr, "There");
    adopted = QOBUIThread::IsCurrent();
  });
  EXPECT_TRUE(adopted);
  EXPECT_FALSE(QOBUIThread::IsCurrent());
  EXPECT_DEATH(QOBNotification(0), "not the user-interface thread");
  QOBUIThread::Adopt();
  EXPECT_TRUE(QOBUIThread::IsCurrent());
}

}  // namespace
