// Accessible interfaces of the view and its buttons, and the events that announce changes.
//
// Map: looking a button up by its key; the button's interface (text, rectangle, states, press);
// the view's interface (children after the child widgets); Sync; the factory.
//
// Promises: no interface keeps a pointer to a button or a control across calls; a child answers
// every call once its button is gone (invalid, empty, no action); a press never runs inside the
// caller's call, since it may free the very button being asked.
#include "accessibility.h"

#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QWindow>
#include <algorithm>

#include "selection_command.h"
#include "session.h"
#include "view_widget.h"

namespace hxviewer {

namespace {

QString Text(const QOBUnicodeString& text) { return QString::fromUtf8(text.ConvertToChar()); }

// The live button of `session` named by (serial, name), or null: the panel closed or another
// one opened, or the button asked to go.
HXNMrl3DImmersivePushButton* Find(const hxdemo::Session* session, std::uint64_t serial,
                                  const std::string& name) {
  if (session == nullptr || serial == 0 || session->PanelSerial() != serial) return nullptr;
  for (HXNMrl3DImmersivePushButton* button : session->Command().Buttons())
    if (button->GetName() == name.c_str() && !button->IsDestructionRequested()) return button;
  return nullptr;
}

// The button's control, the one the toolkit draws and pointer input reaches.
QOBVidCtlButton* ControlOf(HXNMrl3DImmersivePushButton* button) {
  QOBVidCtlRect* rect = button != nullptr ? button->GetVidButton() : nullptr;
  if (rect == nullptr || rect->IsAKindOf("QOBVidCtlButton") == 0) return nullptr;
  return static_cast<QOBVidCtlButton*>(rect);
}

// Whether the button is drawn now, and where (viewport pixels).
bool Drawn(const hxdemo::Session& session, HXNMrl3DImmersivePushButton* button, QRectF& at) {
  if (button->GetVisibility() != 1) return false;
  const QOBVizPlacement p = session.Viewer().GetPlacement(button);
  if (p.look == QOBVizLookHidden) return false;
  at = QRectF(p.rect.x, p.rect.y, p.rect.width, p.rect.height);
  return true;
}

// One button of one panel, for assistive technology.
class ButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ButtonAccessible(ViewWidget* view, std::uint64_t serial, std::string name)
      : _view(view), _serial(serial), _name(std::move(name)) {}

  bool isValid() const override { return Button() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return _view != nullptr && _view->window() != nullptr ? _view->window()->windowHandle()
                                                          : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return _view != nullptr ? QAccessible::queryAccessibleInterface(_view.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    QOBVidCtlButton* control = ControlOf(Button());
    if (control == nullptr) return {};
    if (t == QAccessible::Name) return Text(control->GetLabel());
    if (t == QAccessible::Description) return Text(control->GetTooltip());
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    HXNMrl3DImmersivePushButton* button = Button();
    QRectF at;
    if (button == nullptr || !Drawn(*_view->SessionOf(), button, at)) return {};
    // Rounded as the window's geometry lines round it, so both name the same pixels.
    const QPoint origin = _view->mapToGlobal(QPoint(0, 0));
    return QRect(qRound(at.x()), qRound(at.y()), qRound(at.width()), qRound(at.height()))
        .translated(origin);
  }
  QAccessible::Role role() const override { return QAccessible::PushButton; }

  QAccessible::State state() const override {
    QAccessible::State s;
    HXNMrl3DImmersivePushButton* button = Button();
    QOBVidCtlButton* control = ControlOf(button);
    if (control == nullptr) {
      s.invalid = true;
      return s;
    }
    const hxdemo::Session& session = *_view->SessionOf();
    QRectF at;
    const bool drawn = Drawn(session, button, at);
    s.invisible = !drawn;
    const QOBVizPlacementStatus status = session.Viewer().GetPlacement(button).status;
    s.offscreen = status == QOBVizOffViewport || status == QOBVizBehindCamera;
    s.disabled = !control->IsEnabled();
    s.pressed = control->IsPressed();
    s.hotTracked = control->IsPointerOver();
    s.focusable = true;
    s.focused = _view->hasFocus() && session.Focused() == control;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override {
    return isValid() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& action) override {
    // The press becomes a scenario action after this call returns: the push may close the
    // panel, and this interface with it.
    if (action == pressAction() && isValid()) _view->RequestActivation(_name);
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    return action == pressAction() ? QStringList{"Return", "space"} : QStringList{};
  }

 private:
  HXNMrl3DImmersivePushButton* Button() const {
    return _view != nullptr ? Find(_view->SessionOf(), _serial, _name) : nullptr;
  }

  QPointer<ViewWidget> _view;
  std::uint64_t _serial;
  std::string _name;
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("hxviewer::ViewWidget") && object != nullptr &&
      object->isWidgetType())
    return new ViewAccessible(static_cast<ViewWidget*>(object));
  return nullptr;
}

}  // namespace

ViewAccessible::ViewAccessible(ViewWidget* view)
    : QAccessibleWidget(view, QAccessible::Canvas, "3-D view"), _view(view) {}

ViewAccessible::~ViewAccessible() {
  for (const auto& [key, id] : _children) QAccessible::deleteAccessibleInterface(id);
}

std::vector<ViewAccessible::Key> ViewAccessible::Keys() const {
  std::vector<Key> keys;
  const hxdemo::Session* session = _view->SessionOf();
  if (session == nullptr || session->PanelSerial() == 0) return keys;
  for (HXNMrl3DImmersivePushButton* button : session->Command().Buttons()) {
    if (!button->IsDestructionRequested())
      keys.emplace_back(session->PanelSerial(), button->GetName().ConvertToChar());
  }
  return keys;
}

QAccessibleInterface* ViewAccessible::Child(const Key& key) const {
  if (const auto it = _children.find(key); it != _children.end())
    return QAccessible::accessibleInterface(it->second);
  auto* child = new ButtonAccessible(_view, key.first, key.second);
  _children[key] = QAccessible::registerAccessibleInterface(child);  // the cache owns it
  return child;
}

int ViewAccessible::childCount() const {
  return QAccessibleWidget::childCount() + static_cast<int>(Keys().size());
}

QAccessibleInterface* ViewAccessible::child(int index) const {
  const int widgets = QAccessibleWidget::childCount();
  if (index < widgets) return QAccessibleWidget::child(index);
  const std::vector<Key> keys = Keys();
  const auto i = static_cast<std::size_t>(index - widgets);
  return i < keys.size() ? Child(keys[i]) : nullptr;
}

int ViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
  const std::vector<Key> keys = Keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto it = _children.find(keys[i]);
    if (it != _children.end() && QAccessible::accessibleInterface(it->second) == child)
      return QAccessibleWidget::childCount() + static_cast<int>(i);
  }
  return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface* ViewAccessible::childAt(int x, int y) const {
  // The banner lies over the scene: the child widgets first.
  if (QAccessibleInterface* widget = QAccessibleWidget::childAt(x, y)) return widget;
  const hxdemo::Session* session = _view->SessionOf();
  if (session == nullptr) return nullptr;
  const QPoint local = _view->mapFromGlobal(QPoint(x, y));
  QOBVidCtlButton* hit = QOBVizPointer::HitTest(
      session->Viewer(),
      QOBMathPoint2Df(static_cast<float>(local.x()) + 0.5f, static_cast<float>(local.y()) + 0.5f));
  if (hit == nullptr) return nullptr;
  const std::string name = hxdemo::Session::WidgetName(hit);
  for (const Key& key : Keys())
    if (key.second == name) return Child(key);
  return nullptr;
}

QAccessibleInterface* ViewAccessible::focusChild() const {
  const hxdemo::Session* session = _view->SessionOf();
  if (session != nullptr && _view->hasFocus() && session->Focused() != nullptr) {
    const Key key{session->PanelSerial(), hxdemo::Session::WidgetName(session->Focused())};
    return Child(key);
  }
  return QAccessibleWidget::focusChild();
}

QString ViewAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Name)
    return QCoreApplication::translate("hxviewer::ViewAccessible", "3-D view");
  if (t == QAccessible::Description) {
    return QCoreApplication::translate(
        "hxviewer::ViewAccessible",
        "The model and the selection command's buttons; Tab and Shift+Tab move among the "
        "buttons, Enter or Space presses the focused one");
  }
  return QAccessibleWidget::text(t);
}

void ViewAccessible::Sync() {
  const hxdemo::Session* session = _view->SessionOf();
  const std::vector<Key> keys = Keys();
  // Buttons that went: announced, then their interfaces deleted, so none outlives its button.
  bool removed = false;
  for (auto it = _children.begin(); it != _children.end();) {
    if (std::find(keys.begin(), keys.end(), it->first) != keys.end()) {
      ++it;
      continue;
    }
    if (QAccessibleInterface* child = QAccessible::accessibleInterface(it->second)) {
      QAccessibleEvent gone(child, QAccessible::ObjectDestroyed);
      QAccessible::updateAccessibility(&gone);
    }
    QAccessible::deleteAccessibleInterface(it->second);
    _seen.erase(it->first);
    it = _children.erase(it);
    removed = true;
  }
  for (auto it = _seen.begin(); it != _seen.end();)
    it = std::find(keys.begin(), keys.end(), it->first) == keys.end() ? _seen.erase(it) : ++it;
  if (removed) {
    QAccessibleEvent reorder(_view, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
  }
  // Buttons that came, and those whose name or visibility changed.
  for (const Key& key : keys) {
    QAccessibleInterface* child = Child(key);
    const Seen now{child->text(QAccessible::Name), !child->state().invisible};
    const auto it = _seen.find(key);
    if (it == _seen.end()) {
      QAccessibleEvent created(child, QAccessible::ObjectCreated);
      QAccessible::updateAccessibility(&created);
    } else {
      if (it->second.name != now.name) {
        QAccessibleEvent named(child, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
      }
      if (it->second.shown != now.shown) {
        QAccessibleEvent shown(child,
                               now.shown ? QAccessible::ObjectShow : QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&shown);
      }
    }
    _seen[key] = now;
  }
  // The focus, while the view holds the keyboard's.
  Key focused;
  if (session != nullptr && _view->hasFocus() && session->Focused() != nullptr)
    focused = Key{session->PanelSerial(), hxdemo::Session::WidgetName(session->Focused())};
  if (focused != _focused) {
    _focused = focused;
    if (!focused.second.empty()) {
      QAccessibleEvent event(Child(focused), QAccessible::Focus);
      QAccessible::updateAccessibility(&event);
    }
  }
}

void InstallAccessibility() { QAccessible::installFactory(&Factory); }

void SyncAccessibility(ViewWidget* view) {
  if (view == nullptr || !QAccessible::isActive()) return;
  if (auto* iface = dynamic_cast<ViewAccessible*>(QAccessible::queryAccessibleInterface(view)))
    iface->Sync();
}

}  // namespace hxviewer
