// The world fuzzer's checks: what reaches a host, class identities, hand-overs, and the whole
// world against the model after every operation. Included by world_fuzzer.cpp only.
#pragma once

#include "world_model.h"

namespace {

// Judges the world against its model and aborts through CHECK on a difference. Received runs in
// the middle of a dispatch, called from the two ways a host can hear a notification. Sweep,
// CheckHandOverJournal and CheckAll run after each operation, in that order: Sweep first brings
// owned notifications and controls in the records up to date and drops dead records, and the other
// two compare against what it leaves behind.
class WorldChecks : public WorldModel {
 public:
  // --- notifications reaching a host ----------------------------------------------------------

  void Received(FuzzHost* host, QOBCommand* publisher, QOBNotification* n, Reg* reg) {
    CHECK(n != nullptr, "a host received a null notification");
    CHECK(publisher != nullptr, "a host received a notification without publisher");
    // A dispatch that was running when the notification was handed over may still deliver it
    // (to the other callbacks for it); a later one may not.
    const auto handedAt = handed.find(n);
    // The number kept in handed is compared with the running operation. A notification with 12
    // there may still arrive during operation 12 and fails from 13 on, until End clears the map.
    CHECK(handedAt == handed.end() || handedAt->second == op,
          "a host received a notification handed to deferred deletion earlier");
    const std::string cls = n->IsA();
    const bool isPush = cls == "HXNMrlSelectionUIBtnPushNotif";
    // The index is used again below for KnownControl::notes, so the order click, entry, move-over,
    // leave has to match that array. The value -1 must never get as far as the array; the next
    // check stops it for everything but a push notification, which takes another branch.
    const int which = cls == "QOBVidClickNotification"           ? 0
                      : cls == "QOBVidMouseEntryNotification"    ? 1
                      : cls == "QOBVidMouseMoveOverNotification" ? 2
                      : cls == "QOBVidMouseLeaveNotification"    ? 3
                                                                 : -1;
    CHECK(isPush || which >= 0, "a host received a kind of notification the library never sends");

    // A publisher is either a widget with a record or a known control. An address found in neither
    // list, such as that of a freed object, ends in the check of the else branch without being
    // dereferenced.
    if (Rec* r = Find(publisher)) {
      CHECK(r->kind != Kind::kFrame, "a plain frame published a notification");
      // The cast holds for both button kinds, and the check above has just excluded plain frames.
      // It reads r->w, not publisher, because the record has the widget type.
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
        // The control recorded before the operation may be freed by now, so it is looked up by
        // address and not touched. If it is still known, its own notifications remain acceptable
        // even when the button's getters no longer answer them.
        const KnownControl* before = r->control != nullptr ? FindControl(r->control) : nullptr;
        CHECK(n == own || (before != nullptr && n == before->notes[which]),
              "a button re-sent a notification that is not its control's");
      }
    } else {
      const KnownControl* k = FindControl(publisher);
      CHECK(k != nullptr, "a host received a notification from an unknown or freed publisher");
      CHECK(!isPush && n == k->notes[which], "a control published a notification not its own");
    }

    // With a registration in hand, the callback must belong to exactly this host, publisher and
    // notification, and be neither withdrawn nor orphaned. Without one, the opposite is asked: no
    // such registration may exist, since it should have been called instead of
    // AnalyseNotification.
    if (reg != nullptr) {
      CHECK(reg->host == host, "a callback ran on a host that did not register it");
      CHECK(!reg->removed, "a withdrawn callback ran");
      CHECK(!reg->gone, "a callback ran after its publisher, notification or host was freed");
      CHECK(reg->publisher == publisher && reg->notification == n,
            "a callback ran for another publisher or notification");
      // A callback registered in an earlier operation passes at once. One from this operation must
      // wait for a later dispatch: registered while the send count was 3, it fails as long as
      // SendCount() is still 3 and may run once it reaches 4.
      CHECK(reg->op != op || SendCount() > reg->sendCount,
            "a callback added during a dispatch ran in that dispatch");
    } else {
      // Registrations made in the running operation are left out through g.op < op. They may be
      // too new for the dispatch under way, and then AnalyseNotification is the right way for the
      // host to hear of it.
      for (const Reg& g : regs)
        CHECK(!(g.host == host && g.publisher == publisher && g.notification == n && !g.removed &&
                !g.gone && g.op < op),
              "a host with a callback for the notification got it through AnalyseNotification");
    }

    // The action is taken and disarmed before it runs. Should it lead to another notification for
    // this host, the nested call finds kActNone and returns after its checks, where an armed host
    // would start the same action inside itself.
    if (host->action == kActNone) return;
    const HostAction action = host->action;
    host->action = kActNone;
    // Looked up once more, as the record found above is out of scope. It is null when the
    // publisher is a control, and then the actions on the publisher that need a record do nothing.
    Rec* pr = Find(publisher);
    switch (action) {
      case kActDelayPublisher:
        if (pr != nullptr) Delay(pr);
        break;
      case kActDeletePublisher:
        if (pr != nullptr) Delete(pr);
        break;
      case kActDelayWidget:
        // The parameter byte chosen when the host was armed selects the widget. It can be the
        // publisher or another one, so a handler may also remove a widget that has no part in the
        // dispatch.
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
        // The parameter is read as a signed byte and scaled by ten, with y and z at 0: 127 gives x
        // = 1270 and 255, read as -1, gives x = -10. The last argument asks for a refresh.
        if (pr != nullptr)
          SetAnchor(pr, QOBMathPoint(static_cast<std::int8_t>(host->parameter) * 10.0, 0.0, 0.0),
                    1);
        break;
      default:
        break;
    }
  }

  // The class-level identity of one of the seven classes, and of a live instance when there is
  // one (the world's subclasses declare no identity of their own, so they answer the class's).
  template <typename C, typename B>
  static void CheckIdentity(const char* name, const QOBBaseUnknown* instance) {
    // C is the class under check and B the base it must have registered. Two separate calls to
    // MetaObject have to give the same address, so that later comparisons of meta objects by
    // pointer mean something.
    QOBMetaClass* meta = C::MetaObject();
    CHECK(meta != nullptr && meta == C::MetaObject(), "MetaObject is not one stable object");
    CHECK(std::string(C::ClassName()) == name && std::string(meta->GetClassName()) == name,
          "a class answers another name");
    CHECK(C::ClassId() == meta->GetClassId(), "ClassId differs from the meta object's");
    CHECK(C::CreateItself() == nullptr, "CreateItself made an object");
    CHECK(meta->GetBaseClass() == B::MetaObject(), "a class registered another base");
    // The size must be that of C itself, not of the fuzzer's subclass, although the instance
    // passed in is often such a subclass.
    CHECK(meta->GetTypeOfClass() == TypeOfClassImplementation &&
              std::string(meta->GetLateTypeName()) == "QOBNull" &&
              meta->GetInstanceSize() == static_cast<std::int32_t>(sizeof(C)),
          "a class registered another kind, late type or size");
    // IsAKindOf answers a depth, not a yes or no: 1 for the class itself, 2 for its direct base,
    // more for classes further up and 0 for null or an unknown name. For
    // HXNMrl3DImmersivePushButton, HXNMrl3DImmersiveButton gives 2. The root has just a lower
    // bound, because its depth depends on how long the chain is.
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

  // which runs from 0 to 6, one number for each class. An instance is looked for among the live
  // objects and may be null, in which case CheckIdentity stops after the checks on the class
  // alone. So an operation on an empty world still tests something.
  void Identity(int which) {
    CHECK(ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI() == 1, "the marker does not answer 1");
    const auto any = [this](Kind kind) -> const QOBBaseUnknown* {
      for (auto& r : recs)
        if (r->alive && r->kind == kind) return r->w;
      return nullptr;
    };
    // Taking a pointer to member lets one search serve the three kinds of owned notification. The
    // recorded addresses can be dereferenced here, because the Sweep after the previous operation
    // cleared those that had left their button.
    const auto owned = [this](QOBNotification* Rec::*member) -> const QOBBaseUnknown* {
      for (auto& r : recs)
        if (r->alive && (*r).*member != nullptr) return (*r).*member;
      return nullptr;
    };
    // Just the standalone controls are candidates, since a button's control need not be of this
    // class. The loop has no break, so the last one in the list is used.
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

  // Runs after the operation and before the journal is compared, so that notifications found to
  // have left their button are already reported through HandedOver when the counts are matched. It
  // finds them by comparing each button with its record, which still shows the state before the
  // operation.
  NO_COVERAGE void Sweep() {
    // Owned notifications: each one that left a live button was handed over.
    for (auto& up : recs) {
      Rec* r = up.get();
      // A dead record's w no longer points at a widget and must not be followed. Its notifications
      // were reported by the widget's destructor through WidgetDestroyed. Plain frames own neither
      // notifications nor a control.
      if (!r->alive || r->kind == Kind::kFrame) continue;
      // A test button has no push notification, so the third place stays null both here and in its
      // record, and the loop below can treat the two kinds alike.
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
        // The one change allowed is from an object to null. A new address, or an object where
        // there was none, fails here; so the pointer passed to HandedOver on the next line is
        // never null.
        CHECK(now[i] == nullptr, "a button replaced an owned notification");
        HandedOver(*seen[i]);
        *seen[i] = nullptr;
      }
      // The same rule holds for the control: it may go but not be exchanged. Release gets the old
      // address before the record forgets it, because afterwards nothing links that control to its
      // button.
      QOBVidCtlButton* control = ControlOf(r);
      if (control != r->control) {
        CHECK(control == nullptr, "a button got another control");
        Release(r->control);
        r->control = nullptr;
      }
      // Asking for delayed destruction has to let go of the owned notifications at once, not when
      // the widget is finally destroyed. The control differs by kind: a push button gives it up
      // now, while a test button keeps it until its destructor.
      if (r->delayed) {
        CHECK(r->disap == nullptr && r->transp == nullptr && r->push == nullptr,
              "a button kept an owned notification after asking for delayed destruction");
        if (r->kind == Kind::kPush) CHECK(r->control == nullptr, "a push button kept its control");
      }
    }
    // Dead records stay in the list up to this point, since a widget can die while a dispatch or a
    // loop over recs is under way. Erasing destroys the Rec, so no pointer to one may be kept from
    // one operation to the next.
    recs.erase(std::remove_if(recs.begin(), recs.end(), [](const auto& r) { return !r->alive; }),
               recs.end());
  }

  // Matches the journal of one operation with the hand-overs the model expects, class by class. An
  // entry of the prefix followed by HXNMrlBtnDisapNotif adds one to the count under that class
  // name; entries for classes without the HXNMrl beginning are skipped, so nothing may be expected
  // for those either.
  NO_COVERAGE void CheckHandOverJournal() {
    std::unordered_map<std::string, int> seen;
    const std::string prefix = "QOBCleaner::DeleteOnTransactionEnd ";
    for (const std::string& e : QOBCallJournal::Entries())
      if (e.rfind(prefix + "HXNMrl", 0) == 0) ++seen[e.substr(prefix.size())];
    // Both directions are needed. Indexing a map with a class it lacks gives 0, so a hand-over
    // nobody expected fails in this loop (0 against 1), and an expected one that the journal lacks
    // fails in the next.
    for (const auto& [cls, count] : seen)
      CHECK(expectedHandOvers[cls] == count,
            "the journal shows more or fewer hand-overs than notifications left their owners");
    for (const auto& [cls, count] : expectedHandOvers)
      CHECK(seen[cls] == count, "a notification left its owner without being handed over");
  }

  // The checks are not coverage-instrumented: their branches are not the code under test and
  // cost most of the time when traced.
  // The rays occlusion casts for an anchor: to it and to 2 pixels right, left, above and below;
  // the number of them the scene blocks (the viewer's own arithmetic, so the same rays).
  static int BlockedRays(const QOBVizViewer& v, const QOBMathPointf& a) {
    const QOBMathPoint eye = v.GetEye(), target = v.GetTarget(), up = v.GetUp();
    // Builds the camera's axes as unit vectors: f forward, r to the right, t upward in the
    // picture. With the eye at (0, 0, 10), the target at the origin and up (0, 1, 0), f is (0, 0,
    // -1), r is (1, 0, 0) and t is (0, 1, 0). It needs an eye apart from the target and an up
    // vector not parallel to f, or a length below is zero.
    double f[3] = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const double distance = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    const double upLength = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    // Multiplying by a reciprocal can round differently from a division in the last bits. Keep
    // this form, as the rays have to match the viewer's exactly and a ray along an edge could
    // otherwise be judged differently.
    for (double& c : f) c *= 1.0 / distance;
    const double u[3] = {up.x * (1.0 / upLength), up.y * (1.0 / upLength), up.z * (1.0 / upLength)};
    double r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const double sine = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (double& c : r) c *= 1.0 / sine;
    const double t[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                         r[0] * f[1] - r[1] * f[0]};
    // The focal length in pixels: half the viewport height over the tangent of half the field of
    // view. A height of 600 and 90 degrees give about 300.
    const double focal = (v.GetViewportHeight() / 2.0) /
                         std::tan(v.GetFieldOfView() * std::numbers::pi / 180.0 / 2.0);
    const QOBMathPoint anchor(a.x, a.y, a.z);
    const double depth =
        (anchor.x - eye.x) * f[0] + (anchor.y - eye.y) * f[1] + (anchor.z - eye.z) * f[2];
    // The world length that covers 2 pixels at the anchor's depth. With a depth of 10 and a focal
    // length of 300 it is about 0.067, and it grows with the depth so that the offset on the
    // screen stays the same.
    const double step = 2.0 * depth / focal;
    const double reach = 1.0 - 1e-3;
    // The result lies between 0 and 5: this ray to the anchor itself, then two axes with two signs
    // each. CheckPlacementOptions depends on 5 meaning that every ray is blocked.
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
  // rectangles overlap (a widget fading out takes no room); every status change was told to a
  // watching watcher; hidden exactly when the flag is off, and then never hittable; opacity
  // within [0, 1], and, while a fade runs the same way, moving only that way.
  NO_COVERAGE void CheckPlacementOptions(int s) {
    QOBVizViewer* v = viewers[s];
    // Without a mode, a scene and something in that scene, no widget may be reported as occluded.
    // The order of the tests matters, because IsEmpty is called on the scene pointer.
    const bool occluding = v->GetOcclusionMode() != QOBVizOcclusionOff &&
                           v->GetOcclusionScene() != nullptr && !v->GetOcclusionScene()->IsEmpty();
    std::vector<QOBVidRect> drawn;
    // Only widgets the viewer keeps now: a freed widget's address may come back.
    for (auto it = faded[s].begin(); it != faded[s].end();)
      it = Holds(expected[s], it->first) ? std::next(it) : faded[s].erase(it);
    // Goes through the model's list, whose anchors are those of the last refresh. BlockedRays is
    // given these, not the widget's present point, which may have been set without a refresh.
    for (const Sync& e : expected[s]) {
      const QOBVizPlacement p = v->GetPlacement(e.w);
      CHECK((p.status == QOBVizHidden) == !e.w->IsShown(),
            "a widget is hidden but its flag is on, or shown with its flag off");
      CHECK(!(p.status == QOBVizHidden && p.hittable), "a hidden widget is hittable");
      CHECK(!(p.fadingOut && p.hittable), "a widget fading out is hittable");
      CHECK(p.opacity >= 0.0f && p.opacity <= 1.0f, "an opacity outside [0, 1]");
      CHECK(!p.fadingOut || p.look != QOBVizLookHidden, "a widget fades out with nothing to draw");
      {
        // A widget seen for the first time gets a fresh entry here, not yet known, so this pass
        // just records it and the comparison begins with the next operation.
        Faded& f = faded[s][e.w];
        // The direction is -1 while fading out or when there is nothing to draw, otherwise 1.
        // Opacities are compared only if the direction is the same as last time and the clock has
        // not gone back: 0.4 followed by 0.3 fails when both were seen with direction 1, but
        // passes when the widget has started to fade out in between.
        const int way = p.fadingOut ? -1 : (p.look != QOBVizLookHidden ? 1 : -1);
        if (f.known && f.way == way && v->GetTime() >= f.time)
          CHECK(way > 0 ? p.opacity >= f.opacity : p.opacity <= f.opacity,
                "an opacity moved against its fade");
        f = Faded{true, way, p.opacity, v->GetTime()};
      }
      // The two conditions leave a middle ground on purpose of the numbers: with 1 to 4 of the 5
      // rays blocked, both statuses are accepted. None blocked rules out occluded, and all blocked
      // rules out placed.
      if (p.status == QOBVizOccluded)
        CHECK(occluding && BlockedRays(*v, e.anchor) > 0,
              "a widget is occluded though no ray to it is blocked");
      else if (p.status == QOBVizPlaced && occluding)
        CHECK(BlockedRays(*v, e.anchor) < 5, "a widget is placed though every ray is blocked");
      // An empty rectangle has no area to overlap with; nor has one whose size vanishes beside
      // its place in float arithmetic (a width of 1e-45 at x = 1 ends at 1).
      if (v->GetDeclutter() && !p.fadingOut &&
          (p.look == QOBVizLookNormal || p.look == QOBVizLookDimmed ||
           p.look == QOBVizLookIndicator) &&
          p.rect.x + p.rect.width > p.rect.x && p.rect.y + p.rect.height > p.rect.y) {
        // Each rectangle is compared with those accepted before it, which covers every pair once.
        // The comparisons are strict, so rectangles that just touch, such as x from 0 to 10 and
        // from 10 to 20, do not count as overlapping.
        for (const QOBVidRect& o : drawn)
          CHECK(!(p.rect.x < o.x + o.width && o.x < p.rect.x + p.rect.width &&
                  p.rect.y < o.y + o.height && o.y < p.rect.y + p.rect.height),
                "two decluttered rectangles overlap");
        drawn.push_back(p.rect);
      }
      if (watchers[s].watched == v) {
        // emplace leaves an existing entry alone. The first look after Watch therefore takes the
        // present status as the starting point, and at later looks the entry must already equal
        // the viewer's status, which it does only if the watcher was told of every change.
        auto [it, first] = watchers[s].heard.emplace(e.w, p.status);
        CHECK(first || it->second == p.status, "a status change was not told to the watcher");
      }
    }
  }

  // Compares the settled world with the model between operations. It needs Sweep to have run,
  // since it follows r->w in every record without asking whether the widget is alive.
  NO_COVERAGE void CheckAll() {
    CHECK(FuzzFrame::Counter() == counter, "the frame counter changed without a new frame");
    CHECK(QOBRulerDecoratedEditorVizuServices::GetVizViewer() == Current(),
          "the current viewer is not the one made current");
    // Holds the addresses of widgets with a record, not of controls. Looking an address up here
    // never dereferences it, so a dangling layout or child is reported and not followed.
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
      // Checks the link between layout and child from both ends: the child must be alive, as a
      // widget or a known control, and must name this frame as its layout.
      for (int i = 0; i < w->GetChildCount(); ++i) {
        QOBVidWidget* child = w->GetChild(i);
        CHECK(child != nullptr && (live.count(child) != 0 || FindControl(child) != nullptr),
              "a frame's layout holds something that is not alive");
        CHECK(child->GetParentLayout() == w, "a layout child does not name its layout");
      }
      // The viewer that keeps it (one at most), against the model.
      std::vector<QOBVizViewer*> want;
      for (int s = 0; s < 2; ++s)
        if (Holds(expected[s], w)) want.push_back(viewers[s]);
      CHECK(want.size() <= 1, "the model keeps a widget in two viewers");
      // No viewer in the model means the library has to answer null, so a widget dropped from its
      // viewer may not keep a stale link to it.
      CHECK(QOBVizViewer::GetSyncViewer(w) == (want.empty() ? nullptr : want.front()),
            "a widget's synchronising viewer differs from the model");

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
      // One callback for the push and four for the subscription: 5 for a fully set up push button,
      // 4 for a subscribed test button, 0 for a button with neither. The push callback counts only
      // while the control exists.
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
      // The model is indexed by the same position as the viewer's list. With equal sizes and equal
      // entries at each place, a wrong order, a missing widget and one listed twice are all
      // caught.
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
        // Not finite has to be reported exactly when the anchor, or a connection point that is
        // present, is not finite. A hidden widget is excused, because the hidden status can stand
        // in place of the other.
        const bool finite = c.GetAnchorPoint().IsFinite() &&
                            (!c.HasConnectionPoint() || c.GetConnectionPoint().IsFinite());
        CHECK(placement.status == QOBVizHidden || (placement.status == QOBVizNotFinite) == !finite,
              "placement status and finiteness of the constraints disagree");
      }
      CHECK(v->GetSyncWidget(v->GetSyncCount()) == nullptr && v->GetSyncWidget(-1) == nullptr,
            "GetSyncWidget out of range is not null");
      CheckPlacementOptions(s);
      // The counterpart of the loop above: widgets the model does not place in this viewer must be
      // denied by it too, so that a removal is noticed as well as an addition.
      for (auto& r : recs)
        if (!Holds(want, r->w)) {
          CHECK(!v->IsSynchronised(r->w), "IsSynchronised claims a widget the model does not");
          CHECK(v->GetPlacement(r->w).status == QOBVizNotSynchronised,
                "an unsynchronised widget has a placement");
        }
      if (QOBVizPointer* p = pointers[s]) {
        // Both pointers may be null. A hovered control must in addition not be on its way out; a
        // pressed one is merely required to be alive.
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
};

}  // namespace
