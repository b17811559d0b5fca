// Qt 5 classes as deep as the push button's chain of meta objects (nine levels, QObject the
// deepest, as QOBBaseUnknown is), for the identity peers (moc reads this header).
#pragma once

#include <QtCore/QObject>

class QtIdCommand : public QObject {
  Q_OBJECT
};
class QtIdWidget : public QtIdCommand {
  Q_OBJECT
};
class QtIdModelWidget : public QtIdWidget {
  Q_OBJECT
};
class QtIdCollection : public QtIdModelWidget {
  Q_OBJECT
};
class QtIdGrid : public QtIdCollection {
  Q_OBJECT
};
class QtIdFrame : public QtIdGrid {
  Q_OBJECT
};
class QtIdButton : public QtIdFrame {
  Q_OBJECT
};
class QtIdPushButton : public QtIdButton {
  Q_OBJECT
};
/// Not a base of QtIdPushButton: the failing test.
class QtIdViewer : public QObject {
  Q_OBJECT
};
