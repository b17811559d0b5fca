// Test runner of the demo: frees cairo's and fontconfig's caches at the end so leak checks see
// only what the demo itself kept.
#include <gtest/gtest.h>

#include "renderer.h"

namespace {
class DrawingCaches : public ::testing::Environment {
 public:
  void TearDown() override { hxdemo::ReleaseDrawingCaches(); }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new DrawingCaches);
  return RUN_ALL_TESTS();
}
