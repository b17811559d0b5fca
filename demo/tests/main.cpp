// Test runner of the demo: a Qt application for text and images, offscreen when there is no
// display.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "renderer.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  hxdemo::PrepareQtEnvironment();
  QGuiApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
