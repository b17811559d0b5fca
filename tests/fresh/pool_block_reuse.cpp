// Emptied pool blocks are kept for the next objects of any size, the block emptied last taken
// first, so that objects made right after others were destroyed land on the lines those left in
// the cache; past kKeptPoolBlocks kept, the pools give memory back. Fresh: no other object
// holds a slot in the blocks these objects use.
#include <gtest/gtest.h>
#include <malloc.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBMemoryCheck_p.h>
#include <platform/object/QOBObjectPools_p.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using qob_internal::kKeptPoolBlocks;
using qob_internal::kPoolBlockBytes;

template <std::size_t Size>
class ObjSized : public QOBBaseUnknown {
 public:
  unsigned char bytes[Size - sizeof(QOBBaseUnknown)] = {};
};

std::uintptr_t BlockOf(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t{kPoolBlockBytes} - 1);
}

// 600 bytes take ten lines: 25 objects to a block after its header line.
constexpr std::size_t kPerBlock = (kPoolBlockBytes - 64) / 640;

std::vector<QOBBaseUnknown*> MakeBlocks(std::size_t blocks) {
  std::vector<QOBBaseUnknown*> made;
  made.reserve(blocks * kPerBlock);
  for (std::size_t i = 0; i < blocks * kPerBlock; ++i) made.push_back(new ObjSized<600>);
  return made;
}

#if !QOB_ADDRESS_SANITIZER
// The sanitizer's allocator does not report mallinfo2, so the heap's bound is checked only in
// builds without it (a skipped test would fail the sanitizer run).
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
#endif

}  // namespace

TEST(FreshPoolBlocks, TheBlockEmptiedLastServesTheNextObjectsOfAnotherSize) {
  std::vector<QOBBaseUnknown*> made = MakeBlocks(3);
  const std::uintptr_t last = BlockOf(made.back());
  ASSERT_NE(BlockOf(made.front()), last) << "the objects filled a single block";
  for (QOBBaseUnknown* object : made) delete object;

  // 200 bytes take four lines: handed out in order from the start of that block.
  std::vector<QOBBaseUnknown*> next;
  for (std::uintptr_t i = 0; i < 8; ++i) {
    next.push_back(new ObjSized<200>);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next.back()), last + 64 + 256 * i) << i;
  }
  for (QOBBaseUnknown* object : next) delete object;
  EXPECT_EQ(QOBBaseUnknown::GetPooledObjectCount(), 0u);
}

#if !QOB_ADDRESS_SANITIZER
TEST(FreshPoolBlocks, KeptBlocksServeTheNextObjectsAndStayWithinTheirBound) {
  constexpr std::size_t kBlocks = kKeptPoolBlocks + 64;
  std::vector<QOBBaseUnknown*> made = MakeBlocks(kBlocks);
  const std::size_t full = HeapInUse();
  for (QOBBaseUnknown* object : made) delete object;
  const std::size_t emptied = HeapInUse();
  // Only the blocks past the bound were given back.
  EXPECT_GE(full - emptied, (kBlocks - kKeptPoolBlocks) * kPoolBlockBytes);
  EXPECT_LE(full - emptied, (kBlocks - kKeptPoolBlocks + 8) * kPoolBlockBytes);

  // As many objects again as the kept blocks hold: the heap does not grow for them.
  made.clear();
  for (std::size_t i = 0; i < kKeptPoolBlocks * kPerBlock; ++i) made.push_back(new ObjSized<600>);
  EXPECT_LE(HeapInUse(), emptied + 8 * kPoolBlockBytes);
  for (QOBBaseUnknown* object : made) delete object;
  EXPECT_EQ(QOBBaseUnknown::GetPooledObjectCount(), 0u);
}
#endif
