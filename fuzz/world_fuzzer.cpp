// Coverage-guided fuzzer of operation sequences on a small world: up to two viewers (zero or one
// current), two host commands, a few dozen frames, push buttons and test buttons, standalone
// controls and loose notifications. The input language is in world_ops.h.
//
// After every operation the world checks what the headers promise and aborts on a breach:
// the frames' bookkeeping against a model of it, the viewers' synchronised widgets against the
// model (order included), fathers and layouts never dangling, owned notifications handed to
// deferred deletion at most once (addresses, and the call journal's count), hosts hearing only
// the library's kinds of notification from live publishers, callbacks added or withdrawn during
// a dispatch not run by it, and the frame counter. At the end everything is freed; the
// sanitizers' leak check does the rest.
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
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>
#include <platform/viewer/QOBVizWatcher.h>

#include <algorithm>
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

#include "world_ops.h"

using namespace world;

#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {

[[noreturn]] void Breach(const char* what, int line) {
  std::fprintf(stderr, "world_fuzzer: invariant broken (line %d): %s\n", line, what);
  std::abort();
}
#define CHECK(condition, what)                \
  do {                                        \
    if (!(condition)) Breach(what, __LINE__); \
  } while (0)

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
                                        "PlacementOption"};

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
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }
bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }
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
  bool subscribed = false;
  // A push button's own push callback sits on the control's click, the pair from which
  // ManageBtnSubscription(0) withdraws every registration of the button: unsubscribing ends it.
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

class World {
 public:
  World() {
    g_world = this;
    for (int i = 0; i < 2; ++i) hosts[i] = new FuzzHost(i);
    counter = FuzzFrame::Counter();
  }

  void Run(Input& in) {
    while (!in.Empty()) {
      ++op;
      QOBCallJournal::Start();
      scanned = 0;
      sends = 0;
      expectedHandOvers.clear();
      Step(in);
      Sweep();
      CheckHandOverJournal();
      QOBCallJournal::Stop();
      CheckAll();
    }
    TearDown();
  }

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
    Breach("an unknown standalone control was destroyed", __LINE__);
  }

  void HostDestroyed(FuzzHost* h) {
    for (auto& slot : hosts)
      if (slot == h) slot = nullptr;
    Orphan(h);
    for (Reg& g : regs)
      if (g.host == h) g.gone = true;
  }

  // --- notifications reaching a host ----------------------------------------------------------

  void Received(FuzzHost* host, QOBCommand* publisher, QOBNotification* n, Reg* reg) {
    CHECK(n != nullptr, "a host received a null notification");
    CHECK(publisher != nullptr, "a host received a notification without publisher");
    // A dispatch that was running when the notification was handed over may still deliver it
    // (to the other callbacks for it); a later one may not.
    const auto handedAt = handed.find(n);
    CHECK(handedAt == handed.end() || handedAt->second == op,
          "a host received a notification handed to deferred deletion earlier");
    const std::string cls = n->IsA();
    const bool isPush = cls == "HXNMrlSelectionUIBtnPushNotif";
    const int which = cls == "QOBVidClickNotification"           ? 0
                      : cls == "QOBVidMouseEntryNotification"    ? 1
                      : cls == "QOBVidMouseMoveOverNotification" ? 2
                      : cls == "QOBVidMouseLeaveNotification"    ? 3
                                                                 : -1;
    CHECK(isPush || which >= 0, "a host received a kind of notification the library never sends");

    if (Rec* r = Find(publisher)) {
      CHECK(r->kind != Kind::kFrame, "a plain frame published a notification");
      auto* button = static_cast<HXNMrl3DImmersiveButton*>(r->w);
      // r->push and r->control are as the operation found them: a handler may have released
      // them meanwhile, while the dispatch that carries them goes on.
      if (isPush) {
        CHECK(r->kind == Kind::kPush, "a push notification from a button that is not a push one");
        CHECK(n == static_cast<FuzzPushButton*>(r->w)->GetPushBActivateNotification() ||
                  (n == r->push && r->push != nullptr),
              "a push notification that is not the button's own");
      } else {
        QOBNotification* own = which == 0   ? button->GetClickNotification()
                               : which == 1 ? button->GetMouseEntryNotification()
                               : which == 2 ? button->GetMouseMoveOverNotification()
                                            : button->GetMouseLeaveNotification();
        const KnownControl* before = r->control != nullptr ? FindControl(r->control) : nullptr;
        CHECK(n == own || (before != nullptr && n == before->notes[which]),
              "a button re-sent a notification that is not its control's");
      }
    } else {
      const KnownControl* k = FindControl(publisher);
      CHECK(k != nullptr, "a host received a notification from an unknown or freed publisher");
      CHECK(!isPush && n == k->notes[which], "a control published a notification not its own");
    }

    if (reg != nullptr) {
      CHECK(reg->host == host, "a callback ran on a host that did not register it");
      CHECK(!reg->removed, "a withdrawn callback ran");
      CHECK(!reg->gone, "a callback ran after its publisher, notification or host was freed");
      CHECK(reg->publisher == publisher && reg->notification == n,
            "a callback ran for another publisher or notification");
      CHECK(reg->op != op || SendCount() > reg->sendCount,
            "a callback added during a dispatch ran in that dispatch");
    } else {
      for (const Reg& g : regs)
        CHECK(!(g.host == host && g.publisher == publisher && g.notification == n && !g.removed &&
                !g.gone && g.op < op),
              "a host with a callback for the notification got it through AnalyseNotification");
    }

    if (host->action == kActNone) return;
    const HostAction action = host->action;
    host->action = kActNone;
    Rec* pr = Find(publisher);
    switch (action) {
      case kActDelayPublisher:
        if (pr != nullptr) Delay(pr);
        break;
      case kActDeletePublisher:
        if (pr != nullptr) Delete(pr);
        break;
      case kActDelayWidget:
        if (Rec* t = Widget(host->parameter)) Delay(t);
        break;
      case kActDeleteWidget:
        if (Rec* t = Widget(host->parameter)) Delete(t);
        break;
      case kActHidePublisher:
        if (pr != nullptr) SetVisibility(pr, host->parameter, 1);
        break;
      case kActCleanPublisher:
        if (pr != nullptr) CleanDependencies(pr);
        break;
      case kActAddCallback:
        AddCallback(host, publisher, n);
        break;
      case kActRemoveCallbacks:
        RemoveCallbacks(host, publisher, n);
        break;
      case kActRemoveHandle:
        RemoveHandle(host, host->parameter);
        break;
      case kActDeleteSelf:
        delete host;  // the dispatch stops; nothing here touches the host again
        break;
      case kActMovePublisher:
        if (pr != nullptr)
          SetAnchor(pr, QOBMathPoint(static_cast<std::int8_t>(host->parameter) * 10.0, 0.0, 0.0),
                    1);
        break;
      default:
        break;
    }
  }

 private:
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
      for (FuzzWatcher& f : watchers) f.heard.erase(r->w);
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
          "opacity of states 0 and 1 not restored");
  }

  // --- host callbacks -------------------------------------------------------------------------

  void AddCallback(FuzzHost* host, QOBCommand* publisher, QOBNotification* n) {
    if (regs.size() >= kMaxRegistrations) return;
    regs.push_back(Reg{host, publisher, n, nullptr, op, SendCount()});
    Reg& g = regs.back();
    g.handle = host->AddAnalyseNotificationCB(
        publisher, n, static_cast<QOBAnalyseNotificationMethod>(&FuzzHost::OnCallback), &g);
    const bool expectHandle = publisher != nullptr && n != nullptr;
    CHECK((g.handle != nullptr) == expectHandle, "AddAnalyseNotificationCB answered wrongly");
    if (g.handle == nullptr) g.removed = true;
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

  // --- operations -----------------------------------------------------------------------------

  void NewWidget(Kind kind, QOBCommand* father, bool withControl, bool laidOut) {
    if (Live().size() >= kMaxWidgets) return;
    const std::int32_t before = FuzzFrame::Counter();
    CHECK(before == counter, "the frame counter changed by itself");
    HXNMrl3DImmersiveFrame* w = nullptr;
    const QOBString name(("W" + std::to_string(nextSerial)).c_str());
    switch (kind) {
      case Kind::kFrame:
        w = new FuzzFrame(father, name);
        break;
      case Kind::kPush:
        w = new FuzzPushButton(father, name);
        break;
      case Kind::kButton:
        w = new FuzzButton(father, name, withControl, laidOut);
        break;
    }
    counter = FuzzFrame::Counter();
    if (w == nullptr) {
      CHECK(counter == before, "a frame that was never built was counted");
      return;
    }
    CHECK(counter == before + 1, "a new frame was not counted once");
    auto r = std::make_unique<Rec>();
    r->kind = kind;
    r->w = w;
    r->serial = nextSerial++;
    r->father = father;
    byPointer[w] = r.get();
    CHECK(w->GetVisibility() == 0 && w->GetVisibleFlag() == 0, "a new frame is not hidden");
    if (kind == Kind::kPush) {
      auto* p = static_cast<FuzzPushButton*>(w);
      r->disap = p->Disap();
      r->transp = p->Transp();
      r->push = p->GetPushBActivateNotification();
      r->control = ControlOf(r.get());
      r->subscribed = r->control != nullptr;
      r->pushCallback = r->control != nullptr;
      if (r->control != nullptr) {
        const std::string want = "LivePushBtn" + std::to_string(counter);
        CHECK(r->control->GetName() == want.c_str(), "the control is not named by the counter");
        CHECK(std::string(r->control->IsA()) == "HXNMrlVidPushButton", "wrong control class");
      }
    } else if (kind == Kind::kButton) {
      auto* b = static_cast<FuzzButton*>(w);
      r->disap = b->Disap();
      r->transp = b->Transp();
      r->control = b->control;
    }
    Know(r->control, nullptr);
    recs.push_back(std::move(r));
  }

  void Step(Input& in) {
    const auto code = static_cast<Op>(in.Byte() % kOpCount);
    if (trace) std::fprintf(stderr, "op %d: %s (%zu widgets)\n", op, kOpNames[code], recs.size());
    switch (code) {
      case kNewFrame:
        NewWidget(Kind::kFrame, Father(in), false, false);
        break;
      case kNewPushButton:
        NewWidget(Kind::kPush, Father(in), false, false);
        break;
      case kNewTestButton: {
        QOBCommand* father = Father(in);
        const std::uint8_t flags = in.Byte();
        NewWidget(Kind::kButton, father, (flags & 1) != 0, (flags & 2) != 0);
        break;
      }
      case kNewControl: {
        QOBCommand* father = Father(in);
        if (controls.size() >= kMaxControls) break;
        auto* c = new FuzzControl(father, "Standalone");
        if (c == nullptr) break;
        CHECK(c->GetLook(QOBVidStateNormal).color == (QOBVidColor{255, 255, 255, 150}),
              "a new textured control is not semi-transparent white");
        CHECK(c->GetOverCursorInt() == 0, "a new textured control has another cursor");
        Know(c, c);
        standaloneFathers[c] = father;
        break;
      }
      case kNewNotification: {
        const std::uint8_t kind = in.Byte() % 4;
        if (loose.size() >= kMaxNotifications) break;
        QOBNotification* n = nullptr;
        const char* cls = nullptr;
        switch (kind) {
          case 0:
            n = new HXNMrlBtnDisapNotif;
            cls = "HXNMrlBtnDisapNotif";
            break;
          case 1:
            n = new HXNMrlBtnTranspNotif;
            cls = "HXNMrlBtnTranspNotif";
            break;
          case 2:
            n = new HXNMrlSelectionUIBtnPushNotif;
            cls = "HXNMrlSelectionUIBtnPushNotif";
            break;
          default:
            n = new QOBNotification(7);
            cls = "QOBNotification";
            break;
        }
        if (n == nullptr) break;
        CHECK(std::string(n->IsA()) == cls, "a notification has the wrong class");
        CHECK(n->IsAKindOf(cls) == 1 && n->IsAKindOf("QOBNotification") == (kind < 3 ? 2 : 1),
              "a notification's kinds are wrong");
        CHECK(n->IsAKindOf("HXNMrl3DImmersiveFrame") == 0, "a notification claims to be a frame");
        loose.push_back(n);
        break;
      }
      case kDropNotification: {
        const std::uint8_t index = in.Byte();
        const std::uint8_t how = in.Byte() % 3;
        if (loose.empty()) break;
        const std::size_t i = index % loose.size();
        QOBNotification* n = loose[i];
        loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(i));
        if (how == 0) {
          delete n;
        } else if (how == 1) {
          CHECK(n->AddRef() == 2, "a new notification does not hold one reference");
          CHECK(n->Release() == 1, "Release miscounted");
          CHECK(n->Release() == 0, "the last Release did not answer 0");
        } else {
          const std::string cls = n->IsA();
          QOBCleaner::DeleteOnTransactionEnd(n);
          QOBCleaner::DeleteOnTransactionEnd(n);  // twice: deleted once
          if (cls.rfind("HXNMrl", 0) == 0) expectedHandOvers[cls] += 2;
        }
        break;
      }
      case kSetVisibility: {
        Rec* r = Widget(in.Byte());
        const unsigned char v = in.Byte();
        const unsigned char refresh = in.Byte();
        if (r != nullptr) SetVisibility(r, v, refresh);
        break;
      }
      case kSetVisibleFlag: {
        Rec* r = Widget(in.Byte());
        const unsigned char flag = in.Byte();
        if (r == nullptr) break;
        r->m.flag = flag;
        r->w->SetVisibleFlag(flag);
        break;
      }
      case kSetAnchor: {
        Rec* r = Widget(in.Byte());
        const std::uint8_t mode = in.Byte();
        QOBMathPoint p;
        if (mode % 2 == 0) {
          p.x = in.Double();
          p.y = in.Double();
          p.z = in.Double();
        } else {
          const int axis = in.Byte() % 3;
          const double step = in.Byte() / 128.0 * QOBTolerance::GetStandardDistanceThreshold();
          if (r != nullptr) p = r->m.anchor;
          (axis == 0 ? p.x : axis == 1 ? p.y : p.z) += step;
        }
        const unsigned char refresh = in.Byte();
        if (r != nullptr) SetAnchor(r, p, refresh);
        break;
      }
      case kSetConnection: {
        Rec* r = Widget(in.Byte());
        const std::uint8_t mode = in.Byte();
        QOBMathPoint2Df p;
        if (mode % 2 == 0) {
          p.x = in.Float();
          p.y = in.Float();
        } else {
          const int axis = in.Byte() % 2;
          const double step = in.Byte() / 128.0 * QOBTolerance::GetStandardDistanceThreshold();
          if (r != nullptr) p = r->m.connection;
          (axis == 0 ? p.x : p.y) += static_cast<float>(step);
        }
        const unsigned char refresh = in.Byte();
        if (r != nullptr) SetConnection(r, p, refresh);
        break;
      }
      case kRefresh:
        if (Rec* r = Widget(in.Byte())) Refresh(r);
        break;
      case kQueryPoints: {
        Rec* r = Widget(in.Byte());
        if (r == nullptr) break;
        QOBMathPoint a(-7, -8, -9);
        const QOBMathPoint sentinel = a;
        const HRESULT ra = r->w->GetAnchorPoint(a);
        CHECK(ra == (r->m.anchorSet ? S_OK : E_FAIL), "GetAnchorPoint answered wrongly");
        CHECK(Same(a, r->m.anchorSet ? r->m.anchor : sentinel),
              "GetAnchorPoint gave another point");
        QOBMathPoint2Df c(-5, -6);
        const QOBMathPoint2Df sentinel2 = c;
        const HRESULT rc = r->w->GetConnectionPoint(c);
        CHECK(rc == (r->m.connectionSet ? S_OK : E_FAIL), "GetConnectionPoint answered wrongly");
        CHECK(Same(c, r->m.connectionSet ? r->m.connection : sentinel2),
              "GetConnectionPoint gave another point");
        CHECK(
            r->w->IsAKindOf("HXNMrl3DImmersiveFrame") >= 1 && r->w->IsAKindOf("QOBVidLayGrid") >= 2,
            "a frame's kinds are wrong");
        break;
      }
      case kSetTexture: {
        Rec* r = Widget(in.Byte());
        const int state = in.State();
        const std::string path = in.Text();
        if (r == nullptr || r->kind == Kind::kFrame) break;
        const QOBUnicodeString text(path.data(), static_cast<int>(path.size()));
        auto* button = static_cast<HXNMrl3DImmersiveButton*>(r->w);
        QOBVidCtlButton* c = ControlOf(r);
        const QOBUnicodeString before =
            c != nullptr ? c->GetLook(static_cast<QOBVidState>(state)).texture : QOBUnicodeString();
        button->SetTexture(text, static_cast<QOBVidState>(state));
        if (c == nullptr || state < 0 || state > 3) break;
        const bool taken = r->kind == Kind::kButton || TakesTexture(text, true);
        CHECK(c->GetLook(static_cast<QOBVidState>(state)).texture == (taken ? text : before),
              "a texture was taken or refused wrongly");
        break;
      }
      case kSetButtonTexture: {
        KnownControl* k = Control(in.Byte());
        const int state = in.State();
        const unsigned char allowMng = in.Byte();
        const unsigned char reserved = in.Byte();
        const std::string path = in.Text();
        if (k == nullptr || std::string(k->c->IsA()) != "HXNMrlVidPushButton") break;
        auto* c = static_cast<HXNMrlVidPushButton*>(k->c);
        const QOBUnicodeString text(path.data(), static_cast<int>(path.size()));
        const QOBUnicodeString before = c->GetLook(static_cast<QOBVidState>(state)).texture;
        c->SetButtonTexture(text, static_cast<QOBVidState>(state), allowMng, reserved);
        if (state < 0 || state > 3) {
          CHECK(c->GetLook(static_cast<QOBVidState>(state)).texture.IsEmpty(),
                "the look of a state outside the states is not the default one");
          break;
        }
        const bool taken = TakesTexture(text, allowMng != 0);
        CHECK(c->GetLook(static_cast<QOBVidState>(state)).texture == (taken ? text : before),
              "SetButtonTexture took or refused a path wrongly");
        break;
      }
      case kSetTextureAlpha: {
        Rec* r = Widget(in.Byte());
        const unsigned char alpha = in.Byte();
        const int state = in.State();
        if (r == nullptr || r->kind == Kind::kFrame) break;
        static_cast<HXNMrl3DImmersiveButton*>(r->w)->SetTextureAlpha(
            alpha, static_cast<QOBVidState>(state));
        QOBVidCtlButton* c = ControlOf(r);
        if (c != nullptr && state >= 0 && state <= 3)
          CHECK(c->GetLook(static_cast<QOBVidState>(state)).textureAlpha == alpha,
                "the texture alpha did not reach the control");
        break;
      }
      case kSetLabel: {
        Rec* r = Widget(in.Byte());
        const std::string label = in.Text();
        if (r == nullptr || r->kind != Kind::kPush) break;
        const QOBUnicodeString text(label.data(), static_cast<int>(label.size()));
        static_cast<FuzzPushButton*>(r->w)->SetLabel(text);
        if (QOBVidCtlButton* c = ControlOf(r))
          CHECK(c->GetLabel() == text, "the label did not reach the control");
        break;
      }
      case kSetTooltip: {
        Rec* r = Widget(in.Byte());
        const std::string tip = in.Text();
        if (r == nullptr || r->kind == Kind::kFrame) break;
        const QOBUnicodeString text(tip.data(), static_cast<int>(tip.size()));
        static_cast<HXNMrl3DImmersiveButton*>(r->w)->SetTooltip(text);
        if (QOBVidCtlButton* c = ControlOf(r))
          CHECK(c->GetTooltip() == text, "the tooltip did not reach the control");
        break;
      }
      case kSetDimension: {
        Rec* r = Widget(in.Byte());
        const bool minimum = (in.Byte() & 1) != 0;
        QOBMathPoint2Df size;
        size.x = in.Float();
        size.y = in.Float();
        if (r == nullptr) break;
        const QOBMathPoint2Df want(Sanitised(size.x), Sanitised(size.y));
        if (r->kind == Kind::kFrame) {
          QOBVidWidget* w = r->w;
          if (minimum) {
            w->SetMinimumDimension(size);
            CHECK(Same(w->GetMinimumDimension(), want), "a minimum dimension is stored wrongly");
          } else {
            w->SetDimension(size);
            CHECK(Same(w->GetDimension(), want), "a dimension is stored wrongly");
          }
          break;
        }
        auto* b = static_cast<HXNMrl3DImmersiveButton*>(r->w);
        const QOBMathPoint2Df own = minimum ? b->GetMinimumDimension() : b->GetDimension();
        if (minimum)
          b->SetMinimumDimension(size);
        else
          b->SetDimension(size);
        const QOBMathPoint2Df after = minimum ? static_cast<QOBVidWidget*>(b)->GetMinimumDimension()
                                              : static_cast<QOBVidWidget*>(b)->GetDimension();
        CHECK(Same(own, after), "a button applied a dimension to itself");
        if (QOBVidCtlButton* c = ControlOf(r))
          CHECK(Same(minimum ? c->GetMinimumDimension() : c->GetDimension(), want),
                "a dimension did not reach the control");
        break;
      }
      case kRestoreOpacity: {
        Rec* r = Widget(in.Byte());
        if (r == nullptr || r->kind == Kind::kFrame) break;
        QOBVidCtlButton* c = ControlOf(r);
        const unsigned char pressed =
            c != nullptr ? c->GetLook(QOBVidStatePressed).textureAlpha : 0;
        static_cast<HXNMrl3DImmersiveButton*>(r->w)->RestoreOpacity();
        CheckOpacityRestored(r);
        if (c != nullptr)
          CHECK(c->GetLook(QOBVidStatePressed).textureAlpha == pressed,
                "RestoreOpacity touched state 2");
        break;
      }
      case kSubscribe: {
        Rec* r = Widget(in.Byte());
        const unsigned char flag = in.Byte();
        if (r == nullptr || r->kind == Kind::kFrame) break;
        const bool hasControl = ControlOf(r) != nullptr;
        const HRESULT result = r->kind == Kind::kPush
                                   ? static_cast<FuzzPushButton*>(r->w)->Subscribe(flag)
                                   : static_cast<FuzzButton*>(r->w)->Subscribe(flag);
        CHECK(result == (hasControl ? S_OK : E_FAIL), "ManageBtnSubscription answered wrongly");
        if (hasControl) r->subscribed = flag != 0;
        break;
      }
      case kPointerEvent: {
        KnownControl* k = Control(in.Byte());
        const auto event = static_cast<QOBVidPointerEvent>(in.Byte() % 6);
        const bool over = (in.Byte() & 1) != 0;
        if (k != nullptr) k->c->DeliverPointerEvent(event, over);
        break;
      }
      case kPush: {
        Rec* r = Widget(in.Byte());
        if (r != nullptr && r->kind == Kind::kPush)
          static_cast<FuzzPushButton*>(r->w)->PushTheButton();
        break;
      }
      case kCleanDependencies:
        if (Rec* r = Widget(in.Byte())) CleanDependencies(r);
        break;
      case kDelayedDestruction: {
        const std::uint8_t target = in.Byte();
        const std::uint8_t index = in.Byte();
        if (target % 2 == 0) {
          if (Rec* r = Widget(index)) Delay(r);
        } else if (KnownControl* k = Control(index)) {
          if (k->standalone == nullptr) break;  // a button's control is the button's business
          k->released = true;
          k->c->RequestDelayedDestruction();
          CHECK(k->c->IsDestructionRequested(), "a control did not record its delayed destruction");
        }
        break;
      }
      case kDelete:
        if (Rec* r = Widget(in.Byte())) Delete(r);
        break;
      case kLoseControl: {
        Rec* r = Widget(in.Byte());
        if (r == nullptr || r->kind != Kind::kButton) break;
        static_cast<FuzzButton*>(r->w)->LoseControl();
        r->subscribed = false;
        break;
      }
      case kEndTransaction:
        End();
        break;
      case kViewer: {
        const std::uint8_t action = in.Byte() % 4;
        const int slot = in.Byte() % 2;
        const int width = static_cast<std::int8_t>(in.Byte()) * 16;
        const int height = static_cast<std::int8_t>(in.Byte()) * 16;
        if (action == 0 && viewers[slot] == nullptr) {
          viewers[slot] = new QOBVizViewer(width, height);
          if (viewers[slot] != nullptr)
            CHECK(viewers[slot]->GetViewportWidth() == std::max(width, 1) &&
                      viewers[slot]->GetViewportHeight() == std::max(height, 1),
                  "a viewer's viewport is not the asked one, at least 1 x 1");
        } else if (action == 1 && viewers[slot] != nullptr) {
          delete pointers[slot];
          pointers[slot] = nullptr;
          delete viewers[slot];
          viewers[slot] = nullptr;
          expected[slot].clear();
          CHECK(watchers[slot].GetWatchedViewers().empty(), "a viewer ended still watched");
          watchers[slot].watched = nullptr;
          watchers[slot].heard.clear();
          if (current == slot) current = -1;
        } else if (action == 2 && viewers[slot] != nullptr) {
          current = slot;
          QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(viewers[slot]);
        } else if (action == 3) {
          current = -1;
          QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
        }
        break;
      }
      case kCamera:
        Camera(in);
        break;
      case kAllocationFailure: {
        const std::uint8_t kind = in.Byte() % 3;
        const std::uint8_t count = in.Byte();
        if (kind == 0)
          QOBAllocationFailure::FailNext(count % 4);
        else if (kind == 1)
          QOBAllocationFailure::FailAt(1 + count % 8);
        else
          QOBAllocationFailure::Reset();
        break;
      }
      case kArmHost: {
        FuzzHost* h = hosts[in.Byte() % 2];
        const auto action = static_cast<HostAction>(in.Byte() % kActCount);
        const std::uint8_t parameter = in.Byte();
        if (h != nullptr) {
          h->action = action;
          h->parameter = parameter;
        }
        break;
      }
      case kHostCallback: {
        FuzzHost* h = hosts[in.Byte() % 2];
        const std::uint8_t kind = in.Byte() % 3;
        Rec* r = Widget(in.Byte());
        const std::uint8_t which = in.Byte();
        if (h == nullptr) break;
        if (kind == 2) {
          RemoveHandle(h, which);
          break;
        }
        if (r == nullptr) break;
        QOBNotification* n = nullptr;
        if (r->kind != Kind::kFrame) {
          auto* b = static_cast<HXNMrl3DImmersiveButton*>(r->w);
          switch (which % 5) {
            case 0:
              n = r->kind == Kind::kPush
                      ? static_cast<FuzzPushButton*>(r->w)->GetPushBActivateNotification()
                      : nullptr;
              break;
            case 1:
              n = b->GetClickNotification();
              break;
            case 2:
              n = b->GetMouseEntryNotification();
              break;
            case 3:
              n = b->GetMouseMoveOverNotification();
              break;
            default:
              n = b->GetMouseLeaveNotification();
              break;
          }
        }
        if (kind == 0)
          AddCallback(h, r->w, n);
        else
          RemoveCallbacks(h, r->w, n);
        break;
      }
      case kReplaceHost: {
        const int slot = in.Byte() % 2;
        delete hosts[slot];  // the destructor hook clears the slot
        hosts[slot] = new FuzzHost(slot);
        break;
      }
      case kTolerance: {
        const std::uint8_t tag = in.Byte() % kDoubleTags;
        QOBTolerance::SetStandardDistanceThreshold(
            tag == kResetTolerance ? QOBStandardDistanceThreshold : in.DoubleWithTag(tag));
        break;
      }
      case kLayout:
        Layout(in);
        break;
      case kPointer:
        Pointer(in);
        break;
      case kIdentity:
        Identity(in.Byte() % 7);
        break;
      case kPlacementOption:
        PlacementOption(in);
        break;
      case kControlSettings: {
        KnownControl* k = Control(in.Byte());
        const std::uint8_t kind = in.Byte() % 2;
        const std::uint8_t value = in.Byte();
        if (k == nullptr) break;
        if (kind == 0) {
          k->c->SetEnabled((value & 1) != 0);
          CHECK(k->c->IsEnabled() == ((value & 1) != 0), "SetEnabled was not kept");
        } else {
          k->c->SetOverCursorInt(value);
          CHECK(k->c->GetOverCursorInt() == value, "SetOverCursorInt was not kept");
        }
        break;
      }
      default:
        break;
    }
  }

  // The class-level identity of one of the seven classes, and of a live instance when there is
  // one (the world's subclasses declare no identity of their own, so they answer the class's).
  template <typename C, typename B>
  static void CheckIdentity(const char* name, const QOBBaseUnknown* instance) {
    QOBMetaClass* meta = C::MetaObject();
    CHECK(meta != nullptr && meta == C::MetaObject(), "MetaObject is not one stable object");
    CHECK(std::string(C::ClassName()) == name && std::string(meta->GetClassName()) == name,
          "a class answers another name");
    CHECK(C::ClassId() == meta->GetClassId(), "ClassId differs from the meta object's");
    CHECK(C::CreateItself() == nullptr, "CreateItself made an object");
    CHECK(meta->GetBaseClass() == B::MetaObject(), "a class registered another base");
    CHECK(meta->GetTypeOfClass() == TypeOfClassImplementation &&
              std::string(meta->GetLateTypeName()) == "QOBNull" &&
              meta->GetInstanceSize() == static_cast<std::int32_t>(sizeof(C)),
          "a class registered another kind, late type or size");
    CHECK(meta->IsAKindOf(name) == 1 && meta->IsAKindOf(B::ClassName()) == 2 &&
              meta->IsAKindOf("QOBBaseUnknown") >= 2 && meta->IsAKindOf(nullptr) == 0 &&
              meta->IsAKindOf("NoSuchClass") == 0,
          "IsAKindOf of a meta object is wrong");
    CHECK(!(C::ClassId() == B::ClassId()), "a class shares its identifier with its base");
    if (instance == nullptr) return;
    CHECK(instance->GetMetaObject() == meta && std::string(instance->IsA()) == name &&
              instance->IsAKindOf(name) == 1 && instance->IsAKindOf(B::ClassName()) == 2,
          "an instance answers another identity than its class");
  }

  void Identity(int which) {
    CHECK(ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI() == 1, "the marker does not answer 1");
    const auto any = [this](Kind kind) -> const QOBBaseUnknown* {
      for (auto& r : recs)
        if (r->alive && r->kind == kind) return r->w;
      return nullptr;
    };
    const auto owned = [this](QOBNotification* Rec::*member) -> const QOBBaseUnknown* {
      for (auto& r : recs)
        if (r->alive && (*r).*member != nullptr) return (*r).*member;
      return nullptr;
    };
    const QOBBaseUnknown* control = nullptr;
    for (const KnownControl& k : controls)
      if (k.standalone != nullptr) control = k.c;
    switch (which) {
      case 0:
        CheckIdentity<HXNMrl3DImmersiveFrame, QOBVidLayGrid>("HXNMrl3DImmersiveFrame",
                                                             any(Kind::kFrame));
        break;
      case 1:
        CheckIdentity<HXNMrl3DImmersiveButton, HXNMrl3DImmersiveFrame>("HXNMrl3DImmersiveButton",
                                                                       any(Kind::kButton));
        break;
      case 2:
        CheckIdentity<HXNMrl3DImmersivePushButton, HXNMrl3DImmersiveButton>(
            "HXNMrl3DImmersivePushButton", any(Kind::kPush));
        break;
      case 3:
        CheckIdentity<HXNMrlVidPushButton, QOBVidCtlPushButton>("HXNMrlVidPushButton", control);
        break;
      case 4:
        CheckIdentity<HXNMrlBtnDisapNotif, QOBNotification>("HXNMrlBtnDisapNotif",
                                                            owned(&Rec::disap));
        break;
      case 5:
        CheckIdentity<HXNMrlBtnTranspNotif, QOBNotification>("HXNMrlBtnTranspNotif",
                                                             owned(&Rec::transp));
        break;
      default:
        CheckIdentity<HXNMrlSelectionUIBtnPushNotif, QOBNotification>(
            "HXNMrlSelectionUIBtnPushNotif", owned(&Rec::push));
        break;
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

  void Camera(Input& in) {
    const int slot = in.Byte() % 2;
    const std::uint8_t kind = in.Byte() % 5;
    QOBVizViewer* v = viewers[slot];
    double a[10];
    int ints[2] = {0, 0};
    const int doubles = kind == 0 ? 10 : kind == 3 ? 1 : kind == 4 ? 0 : 2;
    for (int i = 0; i < doubles; ++i) a[i] = in.Double();
    if (kind == 4)
      for (int& i : ints) i = static_cast<std::int16_t>(in.U16());
    if (v == nullptr) return;
    const QOBMathPoint eye = v->GetEye(), target = v->GetTarget(), up = v->GetUp();
    const double fov = v->GetFieldOfView();
    HRESULT result = S_OK;
    switch (kind) {
      case 0:
        result = v->SetCamera(QOBMathPoint(a[0], a[1], a[2]), QOBMathPoint(a[3], a[4], a[5]),
                              QOBMathPoint(a[6], a[7], a[8]), a[9]);
        break;
      case 1:
        result = v->Orbit(a[0], a[1]);
        break;
      case 2:
        result = v->Pan(a[0], a[1]);
        break;
      case 3:
        result = v->Zoom(a[0]);
        break;
      default: {
        const int w = v->GetViewportWidth(), h = v->GetViewportHeight();
        result = v->SetViewportSize(ints[0], ints[1]);
        const bool ok = ints[0] >= 1 && ints[1] >= 1;
        CHECK(result == (ok ? S_OK : E_FAIL), "SetViewportSize answered wrongly");
        CHECK(v->GetViewportWidth() == (ok ? ints[0] : w) &&
                  v->GetViewportHeight() == (ok ? ints[1] : h),
              "SetViewportSize kept the wrong size");
        return;
      }
    }
    CHECK(result == S_OK || result == E_FAIL, "a camera change answered neither S_OK nor E_FAIL");
    if (result == E_FAIL)
      CHECK(Same(v->GetEye(), eye) && Same(v->GetTarget(), target) && Same(v->GetUp(), up) &&
                Same(v->GetFieldOfView(), fov),
            "a refused camera change changed the camera");
    if (kind == 0 && result == S_OK)
      CHECK(v->GetEye().IsFinite() && v->GetTarget().IsFinite() && std::isfinite(a[9]) &&
                a[9] > 0.0 && a[9] < 180.0,
            "SetCamera accepted values it must refuse");
    // A positive finite factor may still be refused when the eye would leave double range.
    if (kind == 3 && !(std::isfinite(a[0]) && a[0] > 0.0))
      CHECK(result == E_FAIL, "Zoom took a factor that is not positive and finite");
  }

  QOBVidWidget* LayoutChild(Input& in) {
    const std::uint8_t sel = in.Byte();
    const std::uint8_t index = in.Byte();
    if (sel % 2 == 0) {
      Rec* r = Widget(index);
      return r != nullptr ? r->w : nullptr;
    }
    KnownControl* k = Control(index);
    return k != nullptr ? k->c : nullptr;
  }

  void Layout(Input& in) {
    const std::uint8_t kind = in.Byte() % 4;
    Rec* f = Widget(in.Byte());
    if (kind < 2) {
      QOBVidWidget* child = LayoutChild(in);
      std::int8_t cell[4];
      for (std::int8_t& v : cell) v = static_cast<std::int8_t>(in.Byte());
      const std::uint8_t attach = in.Byte();
      if (f == nullptr || child == nullptr) return;
      if (kind == 1) {
        const bool here = child->GetParentLayout() == f->w;
        const HRESULT result = f->w->RemoveChild(child);
        CHECK(result == (here ? S_OK : S_FALSE), "RemoveChild answered wrongly");
        if (here) CHECK(child->GetParentLayout() == nullptr, "a removed child keeps its layout");
        return;
      }
      bool refused = child == f->w;
      for (QOBVidLayCollection* l = f->w->GetParentLayout(); l != nullptr; l = l->GetParentLayout())
        if (l == child) refused = true;
      const HRESULT result = f->w->SetConstraints(
          child, QOBVidLayGridConstraints(cell[0], cell[1], cell[2], cell[3], attach & 1,
                                          (attach >> 1) & 1, (attach >> 2) & 1, (attach >> 3) & 1));
      CHECK(result == (refused ? E_FAIL : S_OK), "SetConstraints answered wrongly");
      if (!refused) {
        CHECK(child->GetParentLayout() == f->w, "SetConstraints did not place the child");
        const QOBVidLayGridConstraints* c = f->w->GetChildConstraints(child);
        // Kept as given or with the rules applied (negative cell 0, span at least 1).
        const auto keeps = [](int kept, int given, int least) {
          return kept == given || kept == std::max(given, least);
        };
        CHECK(c != nullptr && keeps(c->row, cell[0], 0) && keeps(c->column, cell[1], 0) &&
                  keeps(c->rowSpan, cell[2], 1) && keeps(c->columnSpan, cell[3], 1),
              "a grid keeps other constraints than it was given");
      }
      return;
    }
    const std::uint8_t index = in.Byte();
    const float weight = in.Float();
    if (f == nullptr) return;
    const float want = std::isfinite(weight) && weight > 0.0f ? weight : 0.0f;
    if (kind == 2) {
      f->w->SetRowWeight(index, weight);
      CHECK(Same(f->w->GetRowWeight(index), want), "a row weight is kept wrongly");
    } else {
      f->w->SetColumnWeight(index, weight);
      CHECK(Same(f->w->GetColumnWeight(index), want), "a column weight is kept wrongly");
    }
  }

  void Pointer(Input& in) {
    const int slot = in.Byte() % 2;
    const std::uint8_t kind = in.Byte() % 7;
    QOBMathPoint2Df at;
    bool targetMode = false;
    std::uint8_t targetIndex = 0;
    if (kind >= 2 && kind <= 5) {
      const std::uint8_t mode = in.Byte();
      if (mode % 2 == 0) {
        at.x = in.Float();
        at.y = in.Float();
      } else {
        targetMode = true;
        targetIndex = in.Byte();
      }
    }
    QOBVizViewer* v = viewers[slot];
    if (v == nullptr) return;
    if (kind == 0) {
      if (pointers[slot] == nullptr) pointers[slot] = new QOBVizPointer(v);
      return;
    }
    QOBVizPointer* p = pointers[slot];
    if (p == nullptr) return;
    if (kind == 1) {
      delete p;
      pointers[slot] = nullptr;
      return;
    }
    if (targetMode) {
      const std::vector<QOBVizPointerTarget> targets = QOBVizPointer::Targets(*v);
      if (!targets.empty()) {
        const QOBVidRect& rect = targets[targetIndex % targets.size()].rect;
        at = QOBMathPoint2Df(rect.x + rect.width / 2, rect.y + rect.height / 2);
      }
    }
    switch (kind) {
      case 2:
        p->Move(at);
        break;
      case 3:
        p->Press(at);
        break;
      case 4:
        p->Release(at);
        break;
      case 5:
        p->Click(at);
        break;
      default:
        p->Update();
        break;
    }
  }

  void End() {
    const bool outer = !ending;
    ending = true;
    QOBTransaction::End();
    ending = !outer;
    if (!outer) return;
    CHECK(QOBTransaction::PendingCount() == 0, "objects still pending after End");
    for (auto& r : recs)
      CHECK(!(r->alive && r->delayed), "a widget that asked for delayed destruction outlived End");
    for (std::size_t i = controls.size(); i-- > 0;) {
      CHECK(!(controls[i].released && controls[i].standalone != nullptr),
            "a standalone control that asked for delayed destruction outlived End");
      if (controls[i].released) ForgetControl(i);
    }
    for (Reg& g : regs)
      if (handed.count(g.notification) != 0) g.gone = true;
    handed.clear();
  }

  NO_COVERAGE void Sweep() {
    // Owned notifications: each one that left a live button was handed over.
    for (auto& up : recs) {
      Rec* r = up.get();
      if (!r->alive || r->kind == Kind::kFrame) continue;
      QOBNotification* now[3] = {nullptr, nullptr, nullptr};
      if (r->kind == Kind::kPush) {
        auto* p = static_cast<FuzzPushButton*>(r->w);
        now[0] = p->Disap();
        now[1] = p->Transp();
        now[2] = p->GetPushBActivateNotification();
      } else {
        auto* b = static_cast<FuzzButton*>(r->w);
        now[0] = b->Disap();
        now[1] = b->Transp();
      }
      QOBNotification** seen[3] = {&r->disap, &r->transp, &r->push};
      for (int i = 0; i < 3; ++i) {
        if (*seen[i] == now[i]) continue;
        CHECK(now[i] == nullptr, "a button replaced an owned notification");
        HandedOver(*seen[i]);
        *seen[i] = nullptr;
      }
      QOBVidCtlButton* control = ControlOf(r);
      if (control != r->control) {
        CHECK(control == nullptr, "a button got another control");
        Release(r->control);
        r->control = nullptr;
      }
      if (r->delayed) {
        CHECK(r->disap == nullptr && r->transp == nullptr && r->push == nullptr,
              "a button kept an owned notification after asking for delayed destruction");
        if (r->kind == Kind::kPush) CHECK(r->control == nullptr, "a push button kept its control");
      }
    }
    recs.erase(std::remove_if(recs.begin(), recs.end(), [](const auto& r) { return !r->alive; }),
               recs.end());
  }

  NO_COVERAGE void CheckHandOverJournal() {
    std::unordered_map<std::string, int> seen;
    const std::string prefix = "QOBCleaner::DeleteOnTransactionEnd ";
    for (const std::string& e : QOBCallJournal::Entries())
      if (e.rfind(prefix + "HXNMrl", 0) == 0) ++seen[e.substr(prefix.size())];
    for (const auto& [cls, count] : seen)
      CHECK(expectedHandOvers[cls] == count,
            "the journal shows more or fewer hand-overs than notifications left their owners");
    for (const auto& [cls, count] : expectedHandOvers)
      CHECK(seen[cls] == count, "a notification left its owner without being handed over");
  }

  // The checks are not coverage-instrumented: their branches are not the code under test and
  // cost most of the time when traced.
  void PlacementOption(Input& in) {
    const int slot = in.Byte() % 2;
    const std::uint8_t kind = in.Byte() % 6;
    const std::uint8_t value = in.Byte();
    QOBVizViewer* v = viewers[slot];
    if (v == nullptr) return;
    switch (kind) {
      case 0: {
        const auto mode = static_cast<QOBVizOcclusionMode>(value % 5);
        const HRESULT r = v->SetOcclusionMode(mode);
        CHECK(mode == 4 ? r == E_FAIL : v->GetOcclusionMode() == mode,
              "SetOcclusionMode took an unknown mode or lost a known one");
        break;
      }
      case 1:
        v->SetDeclutter((value & 1) != 0);
        break;
      case 2: {
        const auto mode = static_cast<QOBVizIndicatorMode>(value % 4);
        const HRESULT r = v->SetIndicatorMode(mode);
        CHECK(mode == 3 ? r == E_FAIL : v->GetIndicatorMode() == mode,
              "SetIndicatorMode took an unknown mode or lost a known one");
        break;
      }
      case 3: {
        QOBVizScene* scene = value % 3 == 0 ? nullptr : new QOBVizScene;
        if (scene != nullptr && value % 3 == 1) {
          // A plate across the origin, 40 x 40 and 2 thick.
          static const float xyz[] = {-20, -20, -1, 20, -20, -1, -20, 20, -1, 20, 20, -1,
                                      -20, -20, 1,  20, -20, 1,  -20, 20, 1,  20, 20, 1};
          static const std::uint32_t faces[] = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6};
          CHECK(scene->Build(xyz, 8, faces, 4) == S_OK, "a plate's scene was refused");
        }
        v->SetOcclusionScene(scene);
        if (scene != nullptr) scene->Release();
        break;
      }
      case 4:
        if (v->Watch(&watchers[slot]) == S_OK) {
          watchers[slot].watched = v;
          watchers[slot].heard.clear();  // CheckAll takes the statuses it starts from
        }
        break;
      default:
        v->Unwatch(&watchers[slot]);
        watchers[slot].watched = nullptr;
        watchers[slot].heard.clear();
        break;
    }
  }

  // The rays occlusion casts for an anchor: to it and to 2 pixels right, left, above and below;
  // the number of them the scene blocks (the viewer's own arithmetic, so the same rays).
  static int BlockedRays(const QOBVizViewer& v, const QOBMathPointf& a) {
    const QOBMathPoint eye = v.GetEye(), target = v.GetTarget(), up = v.GetUp();
    double f[3] = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const double distance = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    const double upLength = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    for (double& c : f) c *= 1.0 / distance;
    const double u[3] = {up.x * (1.0 / upLength), up.y * (1.0 / upLength), up.z * (1.0 / upLength)};
    double r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const double sine = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (double& c : r) c *= 1.0 / sine;
    const double t[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                         r[0] * f[1] - r[1] * f[0]};
    const double focal = (v.GetViewportHeight() / 2.0) /
                         std::tan(v.GetFieldOfView() * std::numbers::pi / 180.0 / 2.0);
    const QOBMathPoint anchor(a.x, a.y, a.z);
    const double depth =
        (anchor.x - eye.x) * f[0] + (anchor.y - eye.y) * f[1] + (anchor.z - eye.z) * f[2];
    const double step = 2.0 * depth / focal;
    const double reach = 1.0 - 1e-3;
    int blocked = v.GetOcclusionScene()->Blocks(eye, anchor, reach) ? 1 : 0;
    const double* axes[2] = {r, t};
    for (const double* axis : axes)
      for (const double sign : {1.0, -1.0})
        blocked += v.GetOcclusionScene()->Blocks(eye,
                                                 QOBMathPoint(anchor.x + sign * step * axis[0],
                                                              anchor.y + sign * step * axis[1],
                                                              anchor.z + sign * step * axis[2]),
                                                 reach)
                       ? 1
                       : 0;
    return blocked;
  }

  // Occluded only when a ray is blocked, placed only when one is clear; no two decluttered
  // rectangles overlap; every status change was told to a watching watcher.
  NO_COVERAGE void CheckPlacementOptions(int s) {
    QOBVizViewer* v = viewers[s];
    const bool occluding = v->GetOcclusionMode() != QOBVizOcclusionOff &&
                           v->GetOcclusionScene() != nullptr && !v->GetOcclusionScene()->IsEmpty();
    std::vector<QOBVidRect> drawn;
    for (const Sync& e : expected[s]) {
      const QOBVizPlacement p = v->GetPlacement(e.w);
      if (p.status == QOBVizOccluded)
        CHECK(occluding && BlockedRays(*v, e.anchor) > 0,
              "a widget is occluded though no ray to it is blocked");
      else if (p.status == QOBVizPlaced && occluding)
        CHECK(BlockedRays(*v, e.anchor) < 5, "a widget is placed though every ray is blocked");
      // An empty rectangle has no area to overlap with.
      if (v->GetDeclutter() && (p.look == QOBVizLookNormal || p.look == QOBVizLookDimmed) &&
          p.rect.width > 0.0f && p.rect.height > 0.0f) {
        for (const QOBVidRect& o : drawn)
          CHECK(!(p.rect.x < o.x + o.width && o.x < p.rect.x + p.rect.width &&
                  p.rect.y < o.y + o.height && o.y < p.rect.y + p.rect.height),
                "two decluttered rectangles overlap");
        drawn.push_back(p.rect);
      }
      if (watchers[s].watched == v) {
        auto [it, first] = watchers[s].heard.emplace(e.w, p.status);
        CHECK(first || it->second == p.status, "a status change was not told to the watcher");
      }
    }
  }

  NO_COVERAGE void CheckAll() {
    CHECK(FuzzFrame::Counter() == counter, "the frame counter changed without a new frame");
    CHECK(QOBRulerDecoratedEditorVizuServices::GetVizViewer() == Current(),
          "the current viewer is not the one made current");
    const auto& live = byPointer;
    for (auto& up : recs) {
      Rec* r = up.get();
      HXNMrl3DImmersiveFrame* w = r->w;
      const FrameModel& m = r->m;
      const unsigned char vr = w->IsVisibilityRefreshed(), pr = w->IsPositionRefreshed();
      CHECK(w->IsRefreshed() == ((vr != 0 && pr != 0) ? 1 : 0),
            "IsRefreshed disagrees with the flags");
      CHECK(w->GetVisibility() == m.visibility, "the visibility is not stored exactly");
      CHECK(vr == m.visibilityRefreshed, "visibility-refreshed differs from the model");
      CHECK(pr == m.positionRefreshed, "position-refreshed differs from the model");
      CHECK(w->GetVisibleFlag() == m.flag, "the widget's visible flag differs from the model");
      CHECK(w->GetFather() == r->father, "a widget's father is not the expected one");
      CHECK(w->IsDestructionRequested() == r->delayed, "delayed destruction recorded wrongly");
      if (QOBVidLayCollection* l = w->GetParentLayout())
        CHECK(live.count(l) != 0, "a widget's layout is not a live frame");
      for (int i = 0; i < w->GetChildCount(); ++i) {
        QOBVidWidget* child = w->GetChild(i);
        CHECK(child != nullptr && (live.count(child) != 0 || FindControl(child) != nullptr),
              "a frame's layout holds something that is not alive");
        CHECK(child->GetParentLayout() == w, "a layout child does not name its layout");
      }
      // Viewers that keep it, against the model.
      std::vector<QOBVizViewer*> want;
      for (int s = 0; s < 2; ++s)
        if (Holds(expected[s], w)) want.push_back(viewers[s]);
      std::vector<QOBVizViewer*> got = w->GetSyncViewers();
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      CHECK(want == got, "a widget's synchronising viewers differ from the model");

      if (r->kind == Kind::kFrame) {
        CHECK(w->GetCallbackCount() == 0, "a frame registered callbacks");
        continue;
      }
      QOBVidCtlButton* c = ControlOf(r);
      CHECK(c == r->control, "a button's control changed behind its back");
      const unsigned char subscribed = r->kind == Kind::kPush
                                           ? static_cast<FuzzPushButton*>(w)->Subscribed()
                                           : static_cast<FuzzButton*>(w)->Subscribed();
      CHECK(subscribed == (r->subscribed ? 1 : 0),
            "a button's subscription differs from the model");
      const int callbacks = (c != nullptr && r->pushCallback ? 1 : 0) + (r->subscribed ? 4 : 0);
      if (trace && w->GetCallbackCount() != callbacks)
        std::fprintf(stderr, "%s: %d callbacks, %d expected\n", w->GetName().ConvertToChar(),
                     w->GetCallbackCount(), callbacks);
      CHECK(w->GetCallbackCount() == callbacks, "a button holds an unexpected number of callbacks");
      if (c != nullptr) {
        CHECK(c->GetFather() == w, "a button's control has another father");
        KnownControl* k = FindControl(c);
        CHECK(k != nullptr && !k->released, "a button's control is unknown or released");
      }
      if (r->disap != nullptr)
        CHECK(std::string(r->disap->IsA()) == "HXNMrlBtnDisapNotif",
              "disappear notification class");
      if (r->transp != nullptr)
        CHECK(std::string(r->transp->IsA()) == "HXNMrlBtnTranspNotif", "transparency class");
      if (r->push != nullptr)
        CHECK(std::string(r->push->IsA()) == "HXNMrlSelectionUIBtnPushNotif", "push class");
    }
    for (KnownControl& k : controls) {
      if (k.standalone != nullptr)
        CHECK(k.c->GetFather() == standaloneFathers[k.standalone],
              "a standalone control's father is not the expected one");
      if (QOBVidLayCollection* l = k.c->GetParentLayout())
        CHECK(live.count(l) != 0, "a control's layout is not a live frame");
    }
    for (int s = 0; s < 2; ++s) {
      QOBVizViewer* v = viewers[s];
      if (v == nullptr) continue;
      const std::vector<Sync>& want = expected[s];
      CHECK(v->GetSyncCount() == static_cast<int>(want.size()),
            "a viewer keeps another number of widgets than the model");
      for (int i = 0; i < v->GetSyncCount(); ++i) {
        QOBVidModelWidget* w = v->GetSyncWidget(i);
        CHECK(live.count(w) != 0, "a viewer holds a freed widget");
        const Sync& e = want[static_cast<std::size_t>(i)];
        CHECK(w == e.w,
              "a viewer holds its widgets in another order than they were added (or twice)");
        CHECK(v->IsSynchronised(w), "IsSynchronised denies a widget the viewer lists");
        QOBVidLay2DSyncToViewpointConstraints c;
        CHECK(v->GetSyncConstraints(w, c) == S_OK && c.HasAnchorPoint(),
              "a synchronised widget has no constraints with an anchor");
        CHECK(Same(c.GetAnchorPoint(), e.anchor) && c.HasConnectionPoint() == e.hasConnection &&
                  (!e.hasConnection || Same(c.GetConnectionPoint(), e.connection)),
              "a viewer keeps other constraints than the frame's points at its last refresh");
        const QOBVizPlacement placement = v->GetPlacement(w);
        CHECK(placement.status != QOBVizNotSynchronised && placement.status != QOBVizNoAnchor,
              "a synchronised frame is placed as not synchronised or without anchor");
        const bool finite = c.GetAnchorPoint().IsFinite() &&
                            (!c.HasConnectionPoint() || c.GetConnectionPoint().IsFinite());
        CHECK((placement.status == QOBVizNotFinite) == !finite,
              "placement status and finiteness of the constraints disagree");
      }
      CHECK(v->GetSyncWidget(v->GetSyncCount()) == nullptr && v->GetSyncWidget(-1) == nullptr,
            "GetSyncWidget out of range is not null");
      CheckPlacementOptions(s);
      for (auto& r : recs)
        if (!Holds(want, r->w)) {
          CHECK(!v->IsSynchronised(r->w), "IsSynchronised claims a widget the model does not");
          CHECK(v->GetPlacement(r->w).status == QOBVizNotSynchronised,
                "an unsynchronised widget has a placement");
        }
      if (QOBVizPointer* p = pointers[s]) {
        for (QOBVidCtlButton* c : {p->GetHovered(), p->GetPressed()}) {
          if (c == nullptr) continue;
          KnownControl* k = FindControl(c);
          CHECK(k != nullptr, "the pointer service holds a control that is not alive");
        }
        if (QOBVidCtlButton* c = p->GetHovered())
          CHECK(!FindControl(c)->released, "the pointer hovers a control that asked to go");
        for (const QOBVizPointerTarget& t : QOBVizPointer::Targets(*v)) {
          CHECK(live.count(t.widget) != 0 && v->IsSynchronised(t.widget),
                "a pointer target's widget is not a live synchronised widget");
          CHECK(FindControl(t.control) != nullptr, "a pointer target's control is not alive");
          CHECK(t.widget->IsShown() && !t.widget->IsDestructionRequested() &&
                    v->GetPlacement(t.widget).hittable,
                "a pointer target's widget is hidden, going or not hittable");
          CHECK(t.control->IsShown() && !t.control->IsDestructionRequested(),
                "a pointer target's control is hidden or going");
        }
      }
    }
  }

  void TearDown() {
    QOBAllocationFailure::Reset();
    for (int s = 0; s < 2; ++s) {
      delete pointers[s];
      pointers[s] = nullptr;
    }
    for (auto& r : recs)
      if (r->alive) Delete(r.get());
    Sweep();
    End();
    for (QOBNotification* n : loose) delete n;
    loose.clear();
    for (KnownControl& k : controls)
      if (k.standalone != nullptr && !k.released) {
        k.released = true;
        k.c->RequestDelayedDestruction();
      }
    End();
    CHECK(controls.empty(), "controls outlived the end of the world");
    for (FuzzHost*& h : hosts) {
      delete h;
      h = nullptr;
    }
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
    for (QOBVizViewer*& v : viewers) {
      delete v;
      v = nullptr;
    }
    End();
    QOBTolerance::SetStandardDistanceThreshold(QOBStandardDistanceThreshold);
    QOBCallJournal::Stop();
    g_world = nullptr;
  }

  FuzzHost* hosts[2] = {nullptr, nullptr};
  QOBVizViewer* viewers[2] = {nullptr, nullptr};
  QOBVizPointer* pointers[2] = {nullptr, nullptr};
  FuzzWatcher watchers[2];  // each watches the viewer of its slot, or nothing
  int current = -1;
  std::vector<Sync> expected[2];  // synchronised widgets per viewer, in order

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
};

FuzzFrame::~FuzzFrame() { g_world->WidgetDestroyed(this, nullptr, nullptr, nullptr); }
FuzzPushButton::~FuzzPushButton() {
  g_world->WidgetDestroyed(this, Disap(), Transp(), GetPushBActivateNotification());
}
FuzzButton::~FuzzButton() {
  g_world->WidgetDestroyed(this, Disap(), Transp(), nullptr);
  HXNMrl3DImmersiveButton::ManageBtnSubscription(0);
  if (control != nullptr) control->RequestDelayedDestruction();
}
FuzzControl::~FuzzControl() { g_world->ControlDestroyed(this); }
FuzzHost::~FuzzHost() { g_world->HostDestroyed(this); }

int FuzzHost::AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) {
  g_world->Received(this, publisher, notification, nullptr);
  return 1;
}
void FuzzHost::OnCallback(QOBCommand* publisher, QOBNotification* notification, void* data) {
  g_world->Received(this, publisher, notification, static_cast<Reg*>(data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  World world;
  world.Run(in);
  return 0;
}
