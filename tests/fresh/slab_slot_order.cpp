// Registration slots are handed out as one stream in memory: in address order, a freed slot
// taken again first (the last freed first), and a slab that empties, which is kept, hands its
// slots out from its start again whatever order they were freed in. Every slot comes back
// value-initialised. Fresh: nothing else holds a slot, so the first slab empties.
#include <gtest/gtest.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBRegistration_p.h>

#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t kRun = 64;

// Writes every dispatch field, so that a slot handed out again shows whether it was reset.
void Dirty(QOBRegistration* r, QOBCommand* node) {
  r->noteNext = r;
  r->subscriber = node;
  r->publisher = node;
  r->method = 7;
  r->hasData = true;
}

void ExpectFresh(const QOBRegistration* r) {
  EXPECT_EQ(r->noteNext, nullptr);
  EXPECT_EQ(r->subscriber, nullptr);
  EXPECT_EQ(r->publisher, nullptr);
  EXPECT_EQ(r->method, 0);
  EXPECT_FALSE(r->hasData);
}

}  // namespace

TEST(FreshSlabSlots, OneStreamFreedFirstAndFromTheStartOnceEmpty) {
  QOBCommand node(nullptr, "Node");
  std::vector<QOBRegistration*> run;
  for (std::size_t i = 0; i < kRun; ++i) {
    run.push_back(QOBRegistrationTesting::AllocateSlot());
    ASSERT_NE(run.back(), nullptr);
    ExpectFresh(run.back());
    EXPECT_EQ(run.back(), run.front() + i) << "slot " << i;
    Dirty(run.back(), &node);
  }

  // The last freed is taken first, then the one before; then the stream goes on.
  QOBRegistrationTesting::FreeSlot(run[10]);
  QOBRegistrationTesting::FreeSlot(run[20]);
  for (QOBRegistration* expected : {run[20], run[10], run.front() + kRun}) {
    QOBRegistration* r = QOBRegistrationTesting::AllocateSlot();
    ASSERT_EQ(r, expected);
    ExpectFresh(r);
    Dirty(r, &node);
  }
  run.push_back(run.front() + kRun);
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), kRun + 1);

  // Freed out of order (the odd ones, then the even ones from the end), the slab empties and
  // starts over at its first slot.
  for (std::size_t i = 1; i < run.size(); i += 2) QOBRegistrationTesting::FreeSlot(run[i]);
  for (std::size_t i = (run.size() - 1) / 2 * 2 + 2; i >= 2; i -= 2)
    QOBRegistrationTesting::FreeSlot(run[i - 2]);
  ASSERT_EQ(QOBCommand::GetAllocatedRegistrationCount(), 0u);
  for (std::size_t i = 0; i < kRun; ++i) {
    QOBRegistration* r = QOBRegistrationTesting::AllocateSlot();
    ASSERT_EQ(r, run.front() + i) << "slot " << i;
    ExpectFresh(r);
  }
  for (std::size_t i = 0; i < kRun; ++i) QOBRegistrationTesting::FreeSlot(run.front() + i);
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), 0u);
}
