// The window's texts: every string a person reads in the window (menus, actions, tooltips, the
// status bar, the dock, the title, the view's accessible name) comes through Qt's translation,
// shown by a translator that marks whatever it is asked for; and the View menu ends with the
// trace dock's toggle.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QTranslator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accessibility.h"
#include "main_window.h"
#include "renderer.h"
#include "view_widget.h"

namespace {

const QString kMark = QStringLiteral("\u27e6");

// Answers every lookup with the source text behind a mark, as a translation would replace it.
class MarkingTranslator : public QTranslator {
 public:
  QString translate(const char*, const char* source, const char*, int) const override {
    return source == nullptr ? QString() : kMark + QString::fromUtf8(source);
  }
  bool isEmpty() const override { return false; }
};

// An empty text (a hidden banner, a separator) has nothing to translate.
bool Exempt(const QString& text) { return text.trimmed().isEmpty(); }

class WindowText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "window_text_test";
    static char* argv[] = {name, nullptr};
    hxdemo::PrepareQtEnvironment();
    app = new QApplication(argc, argv);
    QApplication::setOrganizationName("HXNMrlSelectionUI-test");
    QApplication::setApplicationName("window_text_test");
    translator = new MarkingTranslator;
    QApplication::installTranslator(translator);
    hxviewer::InstallAccessibility();
  }
  static void TearDownTestSuite() {
    QApplication::removeTranslator(translator);
    delete translator;
    delete app;
  }

  void SetUp() override {
    const std::filesystem::path out =
        std::filesystem::path(HXDEMO_TEST_TMP) / "window-text" /
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(out);
    hxviewer::ViewerOptions options;
    options.session.outDir = out.string();
    window = std::make_unique<hxviewer::MainWindow>(options);
    window->show();
    ASSERT_TRUE(window->Start());
  }
  void TearDown() override {
    if (window) window->close();
    window.reset();
  }

  // Every text of `kind` (what the string is, for the message) must carry the mark.
  static void ExpectMarked(const QString& text, const std::string& kind) {
    if (Exempt(text)) return;
    EXPECT_TRUE(text.startsWith(kMark)) << kind << " not through tr(): " << text.toStdString();
  }

  static QApplication* app;
  static MarkingTranslator* translator;
  std::unique_ptr<hxviewer::MainWindow> window;
};

QApplication* WindowText::app = nullptr;
MarkingTranslator* WindowText::translator = nullptr;

TEST_F(WindowText, EveryTextAPersonReadsIsTranslated) {
  ExpectMarked(window->windowTitle(), "the window title");
  int actions = 0;
  for (const QAction* action : window->findChildren<QAction*>()) {
    if (action->isSeparator() || action->objectName().startsWith("qt_")) continue;
    ++actions;
    ExpectMarked(action->text(), "action");
    // Set, or derived by Qt from the text.
    ExpectMarked(action->toolTip(), "tooltip of " + action->text().toStdString());
  }
  EXPECT_GT(actions, 10) << "the menus' actions were not found";
  for (const QMenu* menu : window->findChildren<QMenu*>())
    ExpectMarked(menu->title(), "menu title");
  for (const QLabel* label : window->findChildren<QLabel*>())
    ExpectMarked(label->text(), "label " + label->objectName().toStdString());
  for (const QToolButton* button : window->findChildren<QToolButton*>()) {
    if (button->objectName().startsWith("qt_") || button->defaultAction() != nullptr) continue;
    ExpectMarked(button->text(), "tool button");
    ExpectMarked(button->toolTip(), "tool button's tooltip");
  }
  for (const QSpinBox* box : window->findChildren<QSpinBox*>()) {
    ExpectMarked(box->suffix().trimmed(), "spin box suffix");
    ExpectMarked(box->toolTip(), "spin box tooltip");
  }
  for (const QDockWidget* dock : window->findChildren<QDockWidget*>())
    ExpectMarked(dock->windowTitle(), "dock title");

  auto* view = window->findChild<hxviewer::ViewWidget*>();
  ASSERT_NE(view, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(accessible, nullptr);
  for (const QAccessible::Text t : {QAccessible::Name, QAccessible::Description}) {
    EXPECT_FALSE(accessible->text(t).isEmpty());
    ExpectMarked(accessible->text(t), "the view's accessible name or description");
  }
}

TEST_F(WindowText, TheViewMenuEndsWithTheTraceDocksToggle) {
  const QDockWidget* dock = window->findChild<QDockWidget*>();
  ASSERT_NE(dock, nullptr);
  const QMenu* view = nullptr;
  for (const QAction* action : window->menuBar()->actions()) {
    if (action->menu() != nullptr && action->menu()->title().contains("&View"))
      view = action->menu();
  }
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(view->actions().isEmpty());
  EXPECT_EQ(view->actions().back(), dock->toggleViewAction());
}

}  // namespace
