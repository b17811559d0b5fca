// Layout collections: the ordered children and their comings and goings.
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/toolkit/QOBVidLayCollection.h>

#include <algorithm>

// Keeps two records of each parent link in step: the layout's ordered list of children and the
// child's own pointer to its layout. SetConstraints leads to AdoptChild, which takes the child out
// of its former layout through RemoveChild before adding it here. RemoveChild undoes both records
// and then calls OnChildRemoved, where a derived layout drops its own.
QOBVidLayConstraints::~QOBVidLayConstraints() = default;

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidLayCollection, QOBVidModelWidget)

QOBVidLayCollection::QOBVidLayCollection(QOBCommand* father, const QOBString& name)
    : QOBVidModelWidget(father, name) {}

QOBVidLayCollection::~QOBVidLayCollection() {
  // Derived layouts have already forgotten their own records; the children just leave.
  for (QOBVidWidget* child : _children) child->_parentLayout = nullptr;
  _children.clear();
}

HRESULT QOBVidLayCollection::SetConstraints(QOBVidWidget* child,
                                            const QOBVidLayConstraints& /*constraints*/) {
  QOB_CHECK_UI_THREAD("QOBVidLayCollection::SetConstraints");
  QOB_JOURNAL_CALL("QOBVidLayCollection::SetConstraints", this, child);
  return AdoptChild(child);
}

HRESULT QOBVidLayCollection::AdoptChild(QOBVidWidget* child) {
  QOB_CHECK_UI_THREAD("QOBVidLayCollection::AdoptChild");
  if (child == nullptr) return E_FAIL;
  // Refuse this layout and every layout it sits in: a child may not contain its own layout.
  for (const QOBVidLayCollection* layout = this; layout != nullptr;
       layout = layout->GetParentLayout())
    if (layout == child) return E_FAIL;
  // A child already here keeps its place in the order, and no removal hook runs.
  if (child->_parentLayout == this) return S_OK;
  // Must come before the new link is set, since RemoveChild requires the old one and resets it to
  // null.
  if (child->_parentLayout != nullptr) child->_parentLayout->RemoveChild(child);
  _children.push_back(child);
  child->_parentLayout = this;
  return S_OK;
}

HRESULT QOBVidLayCollection::RemoveChild(QOBVidWidget* child) {
  QOB_CHECK_UI_THREAD("QOBVidLayCollection::RemoveChild");
  if (child == nullptr || child->_parentLayout != this) return S_FALSE;
  // The others keep their order: A, B, C without B becomes A, C, so C's index drops from 2 to 1.
  _children.erase(std::remove(_children.begin(), _children.end(), child), _children.end());
  child->_parentLayout = nullptr;
  OnChildRemoved(child);
  return S_OK;
}

QOBVidWidget* QOBVidLayCollection::GetChild(int index) const {
  QOB_CHECK_UI_THREAD("QOBVidLayCollection::GetChild");
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return _children[static_cast<std::size_t>(index)];
}

void QOBVidLayCollection::OnChildRemoved(QOBVidWidget* /*child*/) {}
