// Shared test fixtures: a recording father command and a world with a current viewer.
#pragma once

#include <HXNMrlSelectionUI/HXNMrl3DImmersiveButton.h>
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizViewer.h>

#include <string>
#include <vector>

/// A father command that records every notification reaching it: "<class> from <publisher>".
class RecordingFather : public QOBCommand {
 public:
  explicit RecordingFather(const char* name = "Father") : QOBCommand(nullptr, name) {}
  struct Received {
    std::string notificationClass;
    std::string publisher;
    QOBNotification* notification;
  };
  std::vector<Received> received;
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Received& r : received) out.push_back(r.notificationClass + " from " + r.publisher);
    return out;
  }

 protected:
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override {
    received.push_back({notification->IsA(),
                        publisher != nullptr ? publisher->GetName().ConvertToChar() : "(null)",
                        notification});
    return 1;
  }
};

/// A world with a current viewer; ends the transaction and clears every switch afterwards.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer = new QOBVizViewer(800, 600);
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(viewer);
  }
  void TearDown() override {
    QOBCallJournal::Stop();
    QOBAllocationFailure::Reset();
    QOBTransaction::End();
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
    delete viewer;
  }
  void NoViewer() { QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr); }

  /// Journal entries that start with any of `prefixes`, in order.
  static std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& e : QOBCallJournal::Entries())
      for (const char* p : prefixes)
        if (e.rfind(p, 0) == 0) {
          out.push_back(e);
          break;
        }
    return out;
  }

  QOBVizViewer* viewer = nullptr;
  RecordingFather father;
  const unsigned char yes = 1;
  const unsigned char no = 0;
};

/// A button subclass with a toolkit push-button control of its own, for the button's tests.
class TestButton : public HXNMrl3DImmersiveButton {
 public:
  TestButton(QOBCommand* father, const char* name, bool withControl = true)
      : HXNMrl3DImmersiveButton(father, name) {
    if (withControl) control = new QOBVidCtlPushButton(this, "TestControl", kEnabled);
  }
  ~TestButton() override {
    HXNMrl3DImmersiveButton::ManageBtnSubscription(kDisabled);
    if (control != nullptr) control->RequestDelayedDestruction();
  }
  void SetTexture(const QOBUnicodeString& path, QOBVidState state) override {
    if (control != nullptr) control->SetTexture(path, state);
  }
  QOBVidCtlRect* GetVidButton() override { return control; }
  HRESULT Subscribe(unsigned char flag) { return ManageBtnSubscription(flag); }
  QOBVidCtlButton* Control() { return control; }

  // Members the button keeps for subclasses.
  unsigned char VisibilityChanged() const { return _visibilityChanged; }
  unsigned char Subscribed() const { return _btnSubscribed; }
  QOBNotification* DisapNotif() const { return _disapNotif; }
  QOBNotification* TranspNotif() const { return _transpNotif; }
  void HoldObject(QOBBaseUnknown* object) { _subclassObject = object; }
  static std::int32_t Counter() { return _counter; }

  QOBVidCtlPushButton* control = nullptr;

 private:
  static constexpr unsigned char kEnabled = 1;
  static constexpr unsigned char kDisabled = 0;
};

/// A push button that counts its live instances, so tests see that every one was freed.
class CountedPushButton : public HXNMrl3DImmersivePushButton {
 public:
  CountedPushButton(QOBCommand* father, const char* name)
      : HXNMrl3DImmersivePushButton(father, name) {
    ++live;
  }
  ~CountedPushButton() override { --live; }
  static inline int live = 0;
};
