// The selection set: pre-selection, selection in click order, and a notification per change.
//
// A send runs subscribers' callbacks, which may change the set again or delete it. Every change
// is complete before its notification goes out, and nothing touches a member after a send
// unless a liveness mark on the caller's stack says the set is still there.
#include <platform/command/QOBNotification.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/selection/QOBSelectionSet.h>

#include <algorithm>
#include <new>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBSelectionSet, QOBCommand)

namespace {
// Nothing, and an element of an unknown kind, count as no element.
bool IsElement(const QOBModelElement& element) {
  return element.kind == QOBModelElementFace || element.kind == QOBModelElementEdge ||
         element.kind == QOBModelElementVertex;
}
}  // namespace

namespace {
// A mark on a sender's stack: the sets' destructor clears the marks that name it. The marks
// form a stack of their own, as the dispatches do; every call comes from the user-interface
// thread.
class Alive {
 public:
  explicit Alive(const QOBSelectionSet* set) : _set(set), _outer(top) { top = this; }
  ~Alive() { top = _outer; }
  Alive(const Alive&) = delete;
  Alive& operator=(const Alive&) = delete;
  bool Live() const { return _live; }
  static void Destroyed(const QOBSelectionSet* set) {
    for (Alive* mark = top; mark != nullptr; mark = mark->_outer)
      if (mark->_set == set) mark->_live = false;
  }

 private:
  static Alive* top;  // innermost mark
  const QOBSelectionSet* _set;
  Alive* _outer;
  bool _live = true;
};
Alive* Alive::top = nullptr;
}  // namespace

QOBSelectionSet::QOBSelectionSet(QOBCommand* father, const QOBString& name)
    : QOBCommand(father, name),
      // The class's operator new yields null when memory runs out; a set without its
      // notifications still holds a selection and sends nothing.
      _selectionChanged(new QOBNotification(0)),
      _preselectionChanged(new QOBNotification(0)) {}

QOBSelectionSet::~QOBSelectionSet() {
  Alive::Destroyed(this);
  // Deleting a notification stops a dispatch of it that is running now.
  if (_selectionChanged != nullptr) _selectionChanged->Release();
  if (_preselectionChanged != nullptr) _preselectionChanged->Release();
}

void QOBSelectionSet::Changed(QOBNotification* notification) {
  if (notification == nullptr) return;
  SendNotification(GetFather(), notification);
  // `this` may be gone now: nothing follows.
}

HRESULT QOBSelectionSet::SetPreselected(const QOBModelElement& element) {
  QOB_CHECK_UI_THREAD("QOBSelectionSet::SetPreselected");
  const QOBModelElement wanted = IsElement(element) ? element : QOBModelElement{};
  if (wanted == _preselected) return S_FALSE;
  _preselected = wanted;
  Changed(_preselectionChanged);
  return S_OK;
}

bool QOBSelectionSet::IsSelected(const QOBModelElement& element) const {
  return IsElement(element) && std::binary_search(_sorted.begin(), _sorted.end(), element);
}

HRESULT QOBSelectionSet::Click(const QOBModelElement& element, bool toggle) {
  QOB_CHECK_UI_THREAD("QOBSelectionSet::Click");
  if (toggle) return IsSelected(element) ? Remove(element) : Add(element);
  if (!IsElement(element)) return Clear();
  if (_selected.size() == 1 && _selected.front() == element) return S_FALSE;
  try {
    _selected.reserve(1);
    _sorted.reserve(1);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  _selected.assign(1, element);
  _sorted.assign(1, element);
  Changed(_selectionChanged);
  return S_OK;
}

HRESULT QOBSelectionSet::Add(const QOBModelElement& element) {
  QOB_CHECK_UI_THREAD("QOBSelectionSet::Add");
  if (!IsElement(element)) return S_FALSE;
  const auto at = std::lower_bound(_sorted.begin(), _sorted.end(), element);
  if (at != _sorted.end() && *at == element) return S_FALSE;
  try {
    _selected.reserve(_selected.size() + 1);
    _sorted.insert(at, element);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  _selected.push_back(element);  // room was reserved: cannot throw
  Changed(_selectionChanged);
  return S_OK;
}

HRESULT QOBSelectionSet::Remove(const QOBModelElement& element) {
  QOB_CHECK_UI_THREAD("QOBSelectionSet::Remove");
  if (!IsElement(element)) return S_FALSE;
  const auto at = std::lower_bound(_sorted.begin(), _sorted.end(), element);
  if (at == _sorted.end() || !(*at == element)) return S_FALSE;
  _sorted.erase(at);
  _selected.erase(std::find(_selected.begin(), _selected.end(), element));
  Changed(_selectionChanged);
  return S_OK;
}

HRESULT QOBSelectionSet::Clear() {
  QOB_CHECK_UI_THREAD("QOBSelectionSet::Clear");
  if (_selected.empty()) return S_FALSE;
  _selected.clear();
  _sorted.clear();
  Changed(_selectionChanged);
  return S_OK;
}

void QOBSelectionSet::Reset() {
  QOB_CHECK_UI_THREAD("QOBSelectionSet::Reset");
  const bool selection = !_selected.empty();
  _selected.clear();
  _sorted.clear();
  if (!_preselected.IsNone()) {
    _preselected = QOBModelElement{};
    const Alive alive(this);
    Changed(_preselectionChanged);
    if (!alive.Live()) return;
  }
  // A callback of the first send may have selected again: this send tells of the state now.
  if (selection) Changed(_selectionChanged);
}
