// The view and its in-scene buttons for screen readers: an accessible interface for the view
// whose children are the panel's buttons (push buttons with their label, tooltip, rectangle,
// states and a press action), and the accessibility events that announce their changes.
//
// The buttons are freed when a transaction ends, so a child interface holds no pointer to one:
// it names its button by the panel's serial and the button's name, looks it up at each call
// and answers invalid once the button is gone. The view's interface deletes the children of a
// panel that closed at the next Sync.
#pragma once

#include <QAccessibleWidget>
#include <QPointer>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hxviewer {

class ViewWidget;

/// Makes Qt build the view's interface through ViewAccessible; once, before the window is made.
void InstallAccessibility();

/// Announces what changed among the view's buttons since the last call (focus, names, shown or
/// hidden, buttons that came or went) with Qt's accessibility events. Does nothing while no
/// assistive technology listens.
void SyncAccessibility(ViewWidget* view);

/// The view: a canvas whose children are its child widgets (the message banner) followed by the
/// panel's buttons in creation order.
class ViewAccessible : public QAccessibleWidget {
 public:
  explicit ViewAccessible(ViewWidget* view);
  ~ViewAccessible() override;

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  QString text(QAccessible::Text t) const override;

  /// See SyncAccessibility.
  void Sync();

 private:
  /// A button of one panel: the panel's serial and the button's name.
  using Key = std::pair<std::uint64_t, std::string>;
  /// The keys of the buttons of the panel open now, in creation order.
  std::vector<Key> Keys() const;
  /// The registered interface for `key`, made and registered on first use.
  QAccessibleInterface* Child(const Key& key) const;
  /// What Sync compares from one call to the next.
  struct Seen {
    QString name;
    bool shown = false;
  };

  ViewWidget* _view;
  mutable std::map<Key, QAccessible::Id> _children;
  std::map<Key, Seen> _seen;
  Key _focused;
};

}  // namespace hxviewer
