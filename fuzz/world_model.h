// The world fuzzer's model: the objects it makes (subclasses that report their end), the
// bookkeeping of what should exist, the frame and texture models, and the operations on the
// model that the library calls mirror. Included by world_fuzzer.cpp only.
#pragma once

#include <HXNMrlSelectionUI/HXNMrl3DImmersiveButton.h>
#include <HXNMrlSelectionUI/HXNMrl3DImmersiveFrame.h>
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIMarker.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/math/QOBTolerance.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBMetaClass.h>
#include <platform/strings/QOBUnicodeString.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPlacementWatcher.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "fuzz_check.h"
#include "world_ops.h"

using namespace world;

#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {

constexpr const char* kBreachHeading = "world_fuzzer: invariant broken";

// Set WORLD_FUZZER_TRACE to see the operations an input runs.
const bool trace = std::getenv("WORLD_FUZZER_TRACE") != nullptr;
const char* const kOpNames[kOpCount] = {"NewFrame",
                                        "NewPushButton",
                                        "NewTestButton",
                                        "NewControl",
                                        "NewNotification",
                                        "DropNotification",
                                        "SetVisibility",
                                        "SetVisibleFlag",
                                        "SetAnchor",
                                        "SetConnection",
                                        "Refresh",
                                        "QueryPoints",
                                        "SetTexture",
                                        "SetButtonTexture",
                                        "SetTextureAlpha",
                                        "SetLabel",
                                        "SetTooltip",
                                        "SetDimension",
                                        "RestoreOpacity",
                                        "Subscribe",
                                        "PointerEvent",
                                        "Push",
                                        "CleanDependencies",
                                        "DelayedDestruction",
                                        "Delete",
                                        "LoseControl",
                                        "EndTransaction",
                                        "Viewer",
                                        "Camera",
                                        "AllocationFailure",
                                        "ArmHost",
                                        "HostCallback",
                                        "ReplaceHost",
                                        "Tolerance",
                                        "Layout",
                                        "Pointer",
                                        "ControlSettings",
                                        "Identity",
                                        "PlacementOption",
                                        "FailRegistration"};

constexpr std::size_t kMaxWidgets = 40;
constexpr std::size_t kMaxControls = 12;
constexpr std::size_t kMaxNotifications = 12;
constexpr std::size_t kMaxRegistrations = 64;

// ---------------------------------------------------------------------------------------------
// Input.

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : _p(data), _end(data + size) {}
  bool Empty() const { return _p == _end; }
  std::uint8_t Byte() { return _p != _end ? *_p++ : 0; }
  std::uint16_t U16() {
    const std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | (Byte() << 8));
  }
  double Double() { return Decode(Byte() % kDoubleTags, false); }
  float Float() { return static_cast<float>(Decode(Byte() % kDoubleTags, true)); }
  // A tag was read already (the tolerance op looks at it first).
  double DoubleWithTag(std::uint8_t tag) { return Decode(tag, false); }
  std::string Text() {
    const std::size_t want = Byte();
    const std::size_t have = static_cast<std::size_t>(_end - _p);
    const std::size_t n = std::min(want, have);
    std::string out(reinterpret_cast<const char*>(_p), n);
    _p += n;
    return out;
  }
  int State() {
    const std::uint8_t b = Byte();
    return b < 128 ? b % 8 : 127 - b;
  }

 private:
  double Decode(std::uint8_t tag, bool asFloat) {
    switch (tag) {
      case kZero:
        return 0.0;
      case kNegativeZero:
        return -0.0;
      case kNaN:
        return std::numeric_limits<double>::quiet_NaN();
      case kInfinity:
        return std::numeric_limits<double>::infinity();
      case kMinusInfinity:
        return -std::numeric_limits<double>::infinity();
      case kHuge:
        return 1e300;
      case kMinusHuge:
        return -1e300;
      case kTiny:
        return 1e-300;
      case kDenormal:
        return asFloat ? static_cast<double>(std::numeric_limits<float>::denorm_min())
                       : std::numeric_limits<double>::denorm_min();
      case kBeyondFloat:
        return 1e39;
      case kSmallDouble:
        return static_cast<std::int8_t>(Byte());
      case kQuarters:
        return static_cast<std::int16_t>(U16()) / 4.0;
      case kRawDouble: {
        if (asFloat) {
          std::uint32_t bits = 0;
          for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(Byte()) << (8 * i);
          float f;
          std::memcpy(&f, &bits, sizeof f);
          return static_cast<double>(f);
        }
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(Byte()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      case kFloatMax:
        return static_cast<double>(std::numeric_limits<float>::max());
      case kThreshold:
        return QOBStandardDistanceThreshold;
      case kHundreds:
        return static_cast<std::int8_t>(Byte()) * 100.0;
      default:
        return 1.0;
    }
  }
  const std::uint8_t* _p;
  const std::uint8_t* _end;
};

// Same value, NaN equal to NaN and signed zeros told apart: "stored exactly".
bool Same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}
bool Same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (a != a && b != b);
}
bool Same(const QOBMathPoint& a, const QOBMathPoint& b) {
  return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z);
}
bool Same(const QOBMathPoint2Df& a, const QOBMathPoint2Df& b) {
  return Same(a.x, b.x) && Same(a.y, b.y);
}
bool Same(const QOBMathPointf& a, const QOBMathPointf& b) {
  return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z);
}
float Sanitised(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

// ---------------------------------------------------------------------------------------------
// The world's objects.

class World;
World* g_world = nullptr;

enum class Kind { kFrame, kPush, kButton };

class FuzzHost;

// The model of one frame's bookkeeping, from the frame's header.
struct FrameModel {
  unsigned char visibility = 0;
  unsigned char flag = 0;  // the widget's visible flag
  unsigned char visibilityRefreshed = 0;
  unsigned char positionRefreshed = 0;
  bool anchorSet = false;
  bool connectionSet = false;
  QOBMathPoint anchor;
  QOBMathPoint2Df connection;
};

struct Rec {
  Kind kind;
  HXNMrl3DImmersiveFrame* w;
  int serial;
  bool alive = true;
  bool delayed = false;  // asked for delayed destruction
  QOBCommand* father;    // expected father (null once it is gone)
  FrameModel m;
  // Owned notifications as last seen (buttons).
  QOBNotification* disap = nullptr;
  QOBNotification* transp = nullptr;
  QOBNotification* push = nullptr;
  QOBVidCtlButton* control = nullptr;  // as GetVidButton last answered
  bool subscribed = false;  // all four handlers registered (a subscription is all or none)
  // A push button's own push callback sits on the control's click; unsubscribing withdraws
  // the click handler registered after it, and leaves it. Missing when its registration found
  // no storage.
  bool pushCallback = false;
};

class FuzzFrame : public HXNMrl3DImmersiveFrame {
 public:
  FuzzFrame(QOBCommand* father, const QOBString& name) : HXNMrl3DImmersiveFrame(father, name) {}
  ~FuzzFrame() override;
  static std::int32_t Counter() { return _counter; }
};

class FuzzPushButton : public HXNMrl3DImmersivePushButton {
 public:
  FuzzPushButton(QOBCommand* father, const QOBString& name)
      : HXNMrl3DImmersivePushButton(father, name) {}
  ~FuzzPushButton() override;
  QOBNotification* Disap() const { return _disapNotif; }
  QOBNotification* Transp() const { return _transpNotif; }
  unsigned char Subscribed() const { return _btnSubscribed; }
  HRESULT Subscribe(unsigned char flag) { return ManageBtnSubscription(flag); }
};

// A button with a toolkit push-button control of its own, as a host's subclass would have.
class FuzzButton : public HXNMrl3DImmersiveButton {
 public:
  FuzzButton(QOBCommand* father, const QOBString& name, bool withControl, bool laidOut)
      : HXNMrl3DImmersiveButton(father, name) {
    const unsigned char enabled = 1;
    if (withControl) control = new QOBVidCtlPushButton(this, "FuzzControl", enabled);
    if (control != nullptr && laidOut)
      SetConstraints(control, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  }
  ~FuzzButton() override;
  void SetTexture(const QOBUnicodeString& path, QOBVidState state) override {
    if (control != nullptr) control->SetTexture(path, state);
  }
  QOBVidCtlRect* GetVidButton() override { return control; }
  void LoseControl() {
    HXNMrl3DImmersiveButton::ManageBtnSubscription(0);
    if (control != nullptr) control->RequestDelayedDestruction();
    control = nullptr;
  }
  QOBNotification* Disap() const { return _disapNotif; }
  QOBNotification* Transp() const { return _transpNotif; }
  unsigned char Subscribed() const { return _btnSubscribed; }
  HRESULT Subscribe(unsigned char flag) { return ManageBtnSubscription(flag); }
  QOBVidCtlPushButton* control = nullptr;
};

// A standalone textured control; only its destructor is added, to see when it goes.
class FuzzControl : public HXNMrlVidPushButton {
 public:
  FuzzControl(QOBCommand* father, const QOBString& name) : HXNMrlVidPushButton(father, name) {}

 protected:
  ~FuzzControl() override;
};

// A control the world knows: a button's, or a standalone one.
struct KnownControl {
  QOBVidCtlButton* c;
  FuzzControl* standalone;    // null for a button's control
  bool released = false;      // asked for delayed destruction (freed at the next End)
  QOBNotification* notes[4];  // click, entry, move-over, leave
};

// One callback registration a host made; its address is the callback's data.
struct Reg {
  FuzzHost* host;
  QOBCommand* publisher;
  QOBNotification* notification;
  QOBCallback handle;
  int op;                 // operation during which it was made or withdrawn
  std::size_t sendCount;  // journal sends seen when it was made
  bool removed = false;
  bool gone = false;  // publisher, notification or host freed: the platform dropped it
};

// Watches one viewer and checks each message against the last status it heard of the widget
// (forgotten when the widget is added again: an addition tells nothing).
class FuzzWatcher : public QOBVizPlacementWatcher {
 public:
  void OnPlacementChanged(QOBVizViewer* viewer, QOBVidModelWidget* widget,
                          QOBVizPlacementStatus from, QOBVizPlacementStatus to) override {
    CHECK(from != to, "a watcher was told of a change to the same status");
    CHECK(viewer == watched && viewer->IsSynchronised(widget),
          "a watcher was told of a widget its viewer does not keep");
    auto it = heard.find(widget);
    CHECK(it == heard.end() || it->second == from,
          "a watcher was told a change from a status it did not last hear");
    heard[widget] = to;
  }
  QOBVizViewer* watched = nullptr;
  std::unordered_map<const QOBVidModelWidget*, QOBVizPlacementStatus> heard;
};

class FuzzHost : public QOBCommand {
 public:
  explicit FuzzHost(int slotIndex)
      : QOBCommand(nullptr, slotIndex == 0 ? "Host0" : "Host1"), slot(slotIndex) {}
  ~FuzzHost() override;
  void OnCallback(QOBCommand* publisher, QOBNotification* notification, void* data);
  int slot;
  HostAction action = kActNone;
  std::uint8_t parameter = 0;

 protected:
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override;
};

// ---------------------------------------------------------------------------------------------

class WorldModel {
 public:
  // --- hooks from destructors -----------------------------------------------------------------

  void WidgetDestroyed(HXNMrl3DImmersiveFrame* w, QOBNotification* disap, QOBNotification* transp,
                       QOBNotification* push) {
    Rec* r = Find(w);
    CHECK(r != nullptr, "a widget the world does not know was destroyed");
    CHECK(deleting == w || (ending && r->delayed), "a widget was destroyed unasked");
    r->alive = false;
    byPointer.erase(w);
    for (auto& list : expected) Erase(list, w);
    // What the destructor still holds, it hands over now; what the world saw and the button no
    // longer holds was handed over earlier in this operation.
    QOBNotification* now[3] = {disap, transp, push};
    QOBNotification* seen[3] = {r->disap, r->transp, r->push};
    for (int i = 0; i < 3; ++i) {
      CHECK(now[i] == nullptr || now[i] == seen[i], "a button replaced an owned notification");
      if (seen[i] != nullptr) HandedOver(seen[i]);
    }
    if (r->control != nullptr) Release(r->control);
    Orphan(w);
    for (Reg& g : regs)
      if (g.publisher == w) g.gone = true;
  }

  void ControlDestroyed(FuzzControl* c) {
    CHECK(ending, "a standalone control was destroyed outside End");
    for (std::size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].standalone != c) continue;
      CHECK(controls[i].released, "a standalone control was destroyed unasked");
      ForgetControl(i);
      return;
    }
    fuzz_check::Breach(kBreachHeading, "an unknown standalone control was destroyed", __LINE__);
  }

  void HostDestroyed(FuzzHost* h) {
    for (auto& slot : hosts)
      if (slot == h) slot = nullptr;
    Orphan(h);
    for (Reg& g : regs)
      if (g.host == h) g.gone = true;
  }

  // --- lookup ---------------------------------------------------------------------------------

  Rec* Find(const void* p) {
    const auto it = byPointer.find(p);
    return it != byPointer.end() ? it->second : nullptr;
  }
  KnownControl* FindControl(const void* p) {
    for (KnownControl& k : controls)
      if (k.c == p) return &k;
    return nullptr;
  }
  std::vector<Rec*> Live() {
    std::vector<Rec*> out;
    for (auto& r : recs)
      if (r->alive) out.push_back(r.get());
    return out;
  }
  Rec* Widget(std::uint8_t index) {
    std::vector<Rec*> live = Live();
    return live.empty() ? nullptr : live[index % live.size()];
  }
  KnownControl* Control(std::uint8_t index) {
    return controls.empty() ? nullptr : &controls[index % controls.size()];
  }
  QOBCommand* Father(Input& in) {
    const std::uint8_t mode = in.Byte() % 4;
    const std::uint8_t index = in.Byte();
    if (mode < 2) return hosts[mode];
    if (mode == 2) return nullptr;
    Rec* r = Widget(index);
    return r != nullptr ? r->w : nullptr;
  }
  QOBVizViewer* Current() { return current >= 0 ? viewers[current] : nullptr; }
  // One widget a viewer should keep, with the constraints it was added with.
  struct Sync {
    QOBVidModelWidget* w;
    QOBMathPointf anchor;
    bool hasConnection;
    QOBMathPoint2Df connection;
  };
  static void Erase(std::vector<Sync>& list, const void* w) {
    list.erase(std::remove_if(list.begin(), list.end(), [w](const Sync& e) { return e.w == w; }),
               list.end());
  }
  static bool Holds(const std::vector<Sync>& list, const void* w) {
    return std::any_of(list.begin(), list.end(), [w](const Sync& e) { return e.w == w; });
  }

  // --- bookkeeping helpers --------------------------------------------------------------------

  void HandedOver(QOBNotification* n) {
    CHECK(handed.emplace(n, op).second,
          "an owned notification was handed to deferred deletion twice");
    ++expectedHandOvers[n->IsA()];
  }

  void Release(QOBVidCtlButton* c) {
    if (KnownControl* k = FindControl(c)) k->released = true;
  }

  void Orphan(const void* father) {
    for (auto& r : recs)
      if (r->alive && r->father == father) r->father = nullptr;
    for (KnownControl& k : controls)
      if (k.standalone != nullptr && standaloneFathers[k.standalone] == father)
        standaloneFathers[k.standalone] = nullptr;
  }

  void ForgetControl(std::size_t i) {
    const KnownControl k = controls[i];
    for (Reg& g : regs)
      if (g.publisher == k.c || std::find(k.notes, k.notes + 4, g.notification) != k.notes + 4)
        g.gone = true;
    standaloneFathers.erase(k.standalone);
    controls.erase(controls.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void Know(QOBVidCtlButton* c, FuzzControl* standalone) {
    if (c == nullptr) return;
    CHECK(FindControl(c) == nullptr, "a new control has the address of a live one");
    controls.push_back(
        KnownControl{c,
                     standalone,
                     false,
                     {c->GetClickNotification(), c->GetMouseEntryNotification(),
                      c->GetMouseMoveOverNotification(), c->GetMouseLeaveNotification()}});
  }

  NO_COVERAGE std::size_t SendCount() {
    const std::vector<std::string>& entries = QOBCallJournal::Entries();
    for (; scanned < entries.size(); ++scanned)
      if (entries[scanned].rfind("QOBCommand::SendNotification", 0) == 0) ++sends;
    return sends;
  }

  QOBVidCtlButton* ControlOf(Rec* r) {
    if (r->kind == Kind::kFrame) return nullptr;
    return static_cast<QOBVidCtlButton*>(
        static_cast<HXNMrl3DImmersiveButton*>(r->w)->GetVidButton());
  }

  // --- the frame model ------------------------------------------------------------------------

  void ModelRefresh(Rec* r) {
    FrameModel& m = r->m;
    if (m.visibilityRefreshed == 0 && m.visibility != m.flag) {
      m.flag = m.visibility;
      m.visibilityRefreshed = 1;
    }
    if (m.positionRefreshed != 0 || m.visibility != 1 || Current() == nullptr) return;
    if (m.anchorSet) {
      // One viewer per widget: adding it to the current one ends any other synchronisation.
      Erase(expected[1 - current], r->w);
      auto& list = expected[current];
      Erase(list, r->w);
      // The addition comes last in the refresh, after the visibility it pushes may have been
      // told: what was heard is forgotten once the operation is over.
      readded.push_back(r->w);
      list.push_back(Sync{r->w, QOBMathPointf(m.anchor), m.connectionSet, m.connection});
    }
    m.positionRefreshed = 1;
  }

  void Refresh(Rec* r) {
    ModelRefresh(r);
    r->w->Refresh();
  }

  void SetVisibility(Rec* r, unsigned char v, unsigned char refresh) {
    const unsigned char before = r->m.visibility;
    if (v != before) {
      r->m.visibility = v;
      r->m.visibilityRefreshed = 0;
      if (refresh != 0) ModelRefresh(r);
    }
    const HRESULT result = r->w->SetVisibility(v, refresh);
    CHECK(result == (v == before ? S_FALSE : S_OK), "SetVisibility answered wrongly");
    if (r->alive && v != before && r->kind != Kind::kFrame) CheckOpacityRestored(r);
  }

  void SetAnchor(Rec* r, const QOBMathPoint& p, unsigned char refresh) {
    FrameModel& m = r->m;
    bool store = !m.anchorSet || !m.anchor.IsFinite();
    if (!store) store = m.anchor.DistanceTo(p) > QOBTolerance::GetStandardDistanceThreshold();
    if (store) {
      m.anchor = p;
      m.anchorSet = true;
      m.positionRefreshed = 0;
      if (refresh != 0) ModelRefresh(r);
    }
    r->w->SetAnchorPoint(p, refresh);
  }

  void SetConnection(Rec* r, const QOBMathPoint2Df& p, unsigned char refresh) {
    FrameModel& m = r->m;
    bool store = !m.connectionSet || !m.connection.IsFinite();
    if (!store)
      store = static_cast<double>(m.connection.DistanceTo(p)) >
              QOBTolerance::GetStandardDistanceThreshold();
    if (store) {
      m.connection = p;
      m.connectionSet = true;
      m.positionRefreshed = 0;
      if (refresh != 0) ModelRefresh(r);
    }
    r->w->SetConnectionPoint(p, refresh);
  }

  void CleanDependencies(Rec* r) {
    if (current >= 0) Erase(expected[current], r->w);
    r->w->CleanDependencies();
  }

  void Delay(Rec* r) {
    if (current >= 0) Erase(expected[current], r->w);
    r->delayed = true;
    r->subscribed = false;
    r->w->RequestDelayedDestruction();
  }

  void Delete(Rec* r) {
    HXNMrl3DImmersiveFrame* previous = deleting;
    deleting = r->w;
    delete r->w;
    deleting = previous;
    CHECK(!r->alive, "deleting a widget did not run its destructor");
  }

  void CheckOpacityRestored(Rec* r) {
    QOBVidCtlButton* c = ControlOf(r);
    if (c == nullptr) return;
    CHECK(c->GetLook(QOBVidStateNormal).textureAlpha == 255 &&
              c->GetLook(QOBVidStateHighlighted).textureAlpha == 255,
          "opacity of the normal and highlighted states not restored");
  }

  // --- host callbacks -------------------------------------------------------------------------

  // A registration without storage (armed with kFailRegistration) gives the host the null
  // handle and registers nothing.
  void AddCallback(FuzzHost* host, QOBCommand* publisher, QOBNotification* n) {
    if (regs.size() >= kMaxRegistrations) return;
    regs.push_back(Reg{host, publisher, n, nullptr, op, SendCount()});
    Reg& g = regs.back();
    const bool reaches = publisher != nullptr && n != nullptr;
    const bool starved = reaches && FailingAmongNext(1) == 1;
    const int before = host->GetCallbackCount();
    g.handle = host->AddAnalyseNotificationCB(
        publisher, n, static_cast<QOBAnalyseNotificationMethod>(&FuzzHost::OnCallback), &g);
    Made(reaches ? 1 : 0);
    const bool expectHandle = reaches && !starved;
    CHECK((g.handle != nullptr) == expectHandle, "AddAnalyseNotificationCB answered wrongly");
    CHECK(host->GetCallbackCount() == before + (expectHandle ? 1 : 0),
          "a registration without storage registered something, or one with storage nothing");
    if (g.handle == nullptr) g.removed = true;
  }

  // --- registration failures ------------------------------------------------------------------
  //
  // The model counts every registration that reaches the platform's storage (publisher and
  // notification given) in the order the call journal shows them. Those the world makes or
  // knows the library makes are foreseen (FailingAmongNext before the call, Made after it);
  // the only others are the pointer service's watches, which watch nothing when theirs fails.

  // The subscriber of journal entry `e` when it is a registration that reaches the storage.
  NO_COVERAGE static bool IsRegistration(const std::string& e, std::string& subscriber) {
    static const std::string prefix = "QOBCommand::AddAnalyseNotificationCB ";
    if (e.rfind(prefix, 0) != 0) return false;
    const std::size_t a = prefix.size(), b = e.find(' ', a);
    if (b == std::string::npos) return false;
    const std::size_t c = e.find(' ', b + 1);
    if (c == std::string::npos) return false;
    subscriber = e.substr(a, b - a);
    return e.compare(b + 1, c - b - 1, "(null)") != 0 && e.compare(c + 1, e.npos, "(null)") != 0;
  }

  // Counts the registrations made since the last look against the armed failure.
  NO_COVERAGE void CatchUpRegistrations() {
    const std::vector<std::string>& entries = QOBCallJournal::Entries();
    std::string subscriber;
    for (; registrationsScanned < entries.size(); ++registrationsScanned) {
      if (!IsRegistration(entries[registrationsScanned], subscriber)) continue;
      if (registrationFailIn > 0 && --registrationFailIn == 0) {
        if (trace)
          std::fprintf(stderr, "  registration of %s found no storage\n", subscriber.c_str());
        CHECK(subscriber == "QOBVizPointerWatch",
              "a registration the model did not foresee failed");
      }
    }
  }

  // Before a call that makes up to `n` registrations: which of them (1 = the first) finds no
  // storage, 0 for none.
  int FailingAmongNext(int n) {
    CatchUpRegistrations();
    return registrationFailIn >= 1 && registrationFailIn <= n ? registrationFailIn : 0;
  }

  // After it: it made exactly `made` registrations, the failing one included.
  NO_COVERAGE void Made(int made) {
    const std::vector<std::string>& entries = QOBCallJournal::Entries();
    std::string subscriber;
    int seen = 0;
    for (; registrationsScanned < entries.size(); ++registrationsScanned)
      if (IsRegistration(entries[registrationsScanned], subscriber)) ++seen;
    CHECK(seen == made, "a call made another number of registrations than the model expects");
    if (trace && registrationFailIn >= 1 && registrationFailIn <= made)
      std::fprintf(stderr, "  registration %d of %d found no storage\n", registrationFailIn, made);
    registrationFailIn = registrationFailIn > made ? registrationFailIn - made : 0;
  }

  // Withdraws by pair: the latest live registration of the host for it, and only that one.
  void RemoveCallbacks(FuzzHost* host, QOBCommand* publisher, QOBNotification* n) {
    const int before = host->GetCallbackCount();
    bool any = false;
    for (auto g = regs.rbegin(); g != regs.rend(); ++g)
      if (g->host == host && g->publisher == publisher && g->notification == n && !g->removed &&
          !g->gone) {
        g->removed = true;
        any = true;
        break;
      }
    host->RemoveAnalyseNotificationCB(publisher, n);
    CHECK(host->GetCallbackCount() == before - (any ? 1 : 0),
          "a removal by pair did not withdraw exactly one registration");
  }

  // Withdraws by handle, any handle the hosts were given: the host's own live one withdraws
  // exactly its registration; one whose registration was withdrawn or dropped, or (bit 7 of
  // `index`) the other host's, changes nothing, whatever was registered since.
  void RemoveHandle(FuzzHost* host, std::uint8_t index) {
    FuzzHost* other = hosts[0] == host ? hosts[1] : hosts[0];
    FuzzHost* owner = (index & 0x80) != 0 && other != nullptr ? other : host;
    std::vector<Reg*> given;
    for (Reg& g : regs)
      if (g.host == owner) given.push_back(&g);
    const int before = host->GetCallbackCount();
    if (given.empty()) {
      host->RemoveCallback(nullptr);
      CHECK(host->GetCallbackCount() == before, "RemoveCallback(null) withdrew a registration");
      return;
    }
    Reg* g = given[(index & 0x7F) % given.size()];
    const bool live = owner == host && !g->removed && !g->gone;
    const int ownerBefore = owner->GetCallbackCount();
    if (live) g->removed = true;
    host->RemoveCallback(g->handle);
    if (live) {
      CHECK(host->GetCallbackCount() == before - 1,
            "RemoveCallback did not withdraw exactly the registration of its handle");
    } else {
      CHECK(host->GetCallbackCount() == before && owner->GetCallbackCount() == ownerBefore,
            "a stale or another node's handle changed something");
    }
  }

  // The file name is what follows the last "/" or "\\"; none when the path ends in one, and
  // no path with U+0000 is taken. Its extension follows its last dot past its first
  // character; "mng" in any case only when allowed.
  static bool TakesTexture(const QOBUnicodeString& path, bool allowMng) {
    const std::u32string& whole = path.CodePoints();
    if (whole.find(U'\0') != std::u32string::npos) return false;
    const std::size_t separator = whole.find_last_of(U"/\\");
    const std::u32string cps =
        separator == std::u32string::npos ? whole : whole.substr(separator + 1);
    std::size_t dot = std::u32string::npos;
    for (std::size_t i = cps.size(); i-- > 1;)
      if (cps[i] == U'.') {
        dot = i;
        break;
      }
    if (dot == std::u32string::npos) return false;
    QOBUnicodeString extension(cps.substr(dot + 1));
    if (extension.IsEmpty()) return false;
    extension.ToLower();
    return !(extension == "mng") || allowMng;
  }

  FuzzHost* hosts[2] = {nullptr, nullptr};
  QOBVizViewer* viewers[2] = {nullptr, nullptr};
  QOBVizPointer* pointers[2] = {nullptr, nullptr};
  FuzzWatcher watchers[2];  // each watches the viewer of its slot, or nothing
  // Widgets the current operation adds to a viewer again: their watchers' memory is dropped
  // once it returns (ForgetReadded), since an addition tells nothing.
  std::vector<const QOBVidModelWidget*> readded;

  void ForgetReadded() {
    for (const QOBVidModelWidget* w : readded)
      for (FuzzWatcher& f : watchers) f.heard.erase(w);
    readded.clear();
  }
  int current = -1;
  std::vector<Sync> expected[2];  // synchronised widgets per viewer, in order
  // The opacity each widget had at the last check, the way it was going and the viewer's time.
  struct Faded {
    bool known;
    int way;
    float opacity;
    double time;
  };
  std::unordered_map<const QOBVidModelWidget*, Faded> faded[2];

  std::vector<std::unique_ptr<Rec>> recs;
  std::unordered_map<const void*, Rec*> byPointer;
  std::vector<KnownControl> controls;
  std::unordered_map<const FuzzControl*, QOBCommand*> standaloneFathers;
  std::vector<QOBNotification*> loose;
  std::deque<Reg> regs;

  // Handed over, not yet freed, with the operation during which the world saw it go.
  std::unordered_map<const QOBNotification*, int> handed;
  std::unordered_map<std::string, int> expectedHandOvers;

  HXNMrl3DImmersiveFrame* deleting = nullptr;
  bool ending = false;
  int op = 0;
  int nextSerial = 0;
  std::int32_t counter = 0;
  std::size_t scanned = 0;
  std::size_t sends = 0;
  // The armed registration failure: the registration this many ahead finds no storage (0:
  // none), and the journal entries counted against it in this operation.
  int registrationFailIn = 0;
  std::size_t registrationsScanned = 0;
};

}  // namespace
