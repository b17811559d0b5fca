// The click's chain with Qt 5 signals and slots: the objects (moc reads this header).
#pragma once

#include <QtCore/QObject>
#include <cstdint>

class QtBenchControl : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void clicked(QtBenchControl* control);
};

class QtBenchButton : public QObject {
  Q_OBJECT
 public:
  QtBenchButton();
  QtBenchControl control;

 Q_SIGNALS:
  void push(QtBenchButton* button);
  void click(QtBenchButton* button);

 public Q_SLOTS:
  void OnControlPush(QtBenchControl* control);
  void OnControlClick(QtBenchControl* control);
};

class QtBenchHost : public QObject {
  Q_OBJECT
 public:
  std::uint64_t pushes = 0;
  std::uint64_t clicks = 0;

 public Q_SLOTS:
  void OnPush(QtBenchButton* button);
  void OnClick(QtBenchButton* button);
};
