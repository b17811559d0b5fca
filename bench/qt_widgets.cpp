// The push button's shape with Qt 5 (direct connections), for the memory comparison.
#include <vector>

#include "peer_widgets.h"
#include "qt_widget_objects.h"

// Builds buttons that each own a control, and wires them all to one shared host. A button costs
// two QObjects and seven direct connections, five from its control and two to the host, so 1,000
// buttons hold 2,000 QObjects and 7,000 connections beside the host.
QtMemButton::QtMemButton() : control(new QtMemControl) {
  // The parent deletes the control along with the button, so the plain pointer needs no delete.
  control->setParent(this);
  connect(control, &QtMemControl::clicked, this, &QtMemButton::OnControlPush, Qt::DirectConnection);
  connect(control, &QtMemControl::clicked, this, &QtMemButton::OnControlClick,
          Qt::DirectConnection);
  connect(control, &QtMemControl::entered, this, &QtMemButton::OnControlEntry,
          Qt::DirectConnection);
  connect(control, &QtMemControl::movedOver, this, &QtMemButton::OnControlMoveOver,
          Qt::DirectConnection);
  connect(control, &QtMemControl::left, this, &QtMemButton::OnControlLeave, Qt::DirectConnection);
}
void QtMemButton::OnControlPush() { Q_EMIT pushed(); }
void QtMemButton::OnControlClick() { Q_EMIT clicked(); }
void QtMemButton::OnControlEntry() { Q_EMIT entered(); }
void QtMemButton::OnControlMoveOver() { Q_EMIT movedOver(); }
void QtMemButton::OnControlLeave() { Q_EMIT left(); }

void QtMemHost::OnPush() {}
void QtMemHost::OnClick() {}

namespace {
class Widgets final : public PeerWidgets {
 public:
  // Keeps the vector from reallocating until Add passes capacity; a negative capacity would
  // convert to a huge size and make reserve throw.
  explicit Widgets(int capacity) { _buttons.reserve(static_cast<std::size_t>(capacity)); }
  void Add() override {
    auto button = std::make_unique<QtMemButton>();
    QObject::connect(button.get(), &QtMemButton::pushed, &_host, &QtMemHost::OnPush,
                     Qt::DirectConnection);
    QObject::connect(button.get(), &QtMemButton::clicked, &_host, &QtMemHost::OnClick,
                     Qt::DirectConnection);
    _buttons.push_back(std::move(button));
  }

 private:
  // Outlives the buttons connected to it, as members are destroyed in reverse order.
  QtMemHost _host;
  std::vector<std::unique_ptr<QtMemButton>> _buttons;
};
}  // namespace

std::unique_ptr<PeerWidgets> MakeQtWidgets(int capacity) {
  return std::make_unique<Widgets>(capacity);
}
