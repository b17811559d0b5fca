// The push button's shape with Qt 5, for the memory comparison: two QObjects, the control a
// child of the button (moc reads this header).
#pragma once

#include <QtCore/QObject>

class QtMemControl : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void clicked();
  void entered();
  void movedOver();
  void left();
};

class QtMemButton : public QObject {
  Q_OBJECT
 public:
  QtMemButton();
  QtMemControl* control;

 Q_SIGNALS:
  void pushed();
  void clicked();
  void entered();
  void movedOver();
  void left();
  void disappeared();
  void transparencyChanged();

 public Q_SLOTS:
  void OnControlPush();
  void OnControlClick();
  void OnControlEntry();
  void OnControlMoveOver();
  void OnControlLeave();
};

class QtMemHost : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void OnPush();
  void OnClick();
};
