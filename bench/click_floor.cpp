// The floor of a click with the platform's guarantees: the same three dispatches (control to
// button; button to host with the push; button to host with the click), each an indexed hop
// through flat tables, with what the platform's dispatch promises a re-entrant callback:
// - a stack of running dispatches, which the destruction of a node or notification marks, so
//   a dispatch stops right after the callback that destroyed what it uses;
// - a serial per registration, so callbacks added during a dispatch wait for the next one;
// - a dead mark, so a callback withdrawn during a dispatch is skipped, and freed only when the
//   outermost dispatch ends;
// - the notification travelling to the father when no callback of a node takes it, unless the
//   node's own handler stops it.
// Callbacks are plain function thunks. Before it is timed, the chain checks these guarantees on
// itself (CheckGuarantees).
#include <cstdint>
#include <vector>

#include "chains.h"

namespace {

constexpr int kNone = -1;
struct World;

using Thunk = void (*)(World& world, int subscriber, int publisher, int note, void* data);
using Handler = int (*)(World& world, int node, int publisher, int note);

struct Node {
  int father = kNone;
  bool enabled = true;
  Handler analyse = nullptr;  // runs when no callback of the node takes a notification
};

struct Note {
  int first = kNone;  // registrations, in the order they were made
  int last = kNone;
};

// The pair a registration answers to, compared in one step.
std::uint64_t Key(int subscriber, int publisher) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(subscriber)) << 32 |
         static_cast<std::uint32_t>(publisher);
}

// 32 bytes: the dispatch fields and the notification's list link. A withdrawn registration's
// serial is the largest, so one comparison skips both the withdrawn and the newer ones.
constexpr std::uint64_t kDead = ~std::uint64_t{0};
struct Registration {
  Thunk thunk;
  void* data;
  std::uint64_t serial;  // kDead once withdrawn
  std::uint64_t key;     // Key(subscriber, publisher)
  int next;
};

struct Frame {
  int target;
  int publisher;
  int note;
  Frame* outer;
  // What the frame uses that was destroyed meanwhile.
  enum : unsigned { kTargetGone = 1, kPublisherGone = 2, kNoteGone = 4 };
  unsigned gone;
  bool Stopped() const { return gone != 0; }
};

struct World {
  std::vector<Node> nodes;
  std::vector<Note> notes;
  std::vector<Registration> registrations;
  std::vector<int> deadWaiting;  // withdrawn during a dispatch
  Frame* top = nullptr;
  int depth = 0;
  std::uint64_t serial = 0;

  int AddNode(int father) {
    nodes.push_back(Node{father, true, nullptr});
    return static_cast<int>(nodes.size()) - 1;
  }
  int AddNote() {
    notes.push_back(Note{});
    return static_cast<int>(notes.size()) - 1;
  }
  int Register(int subscriber, int publisher, int note, Thunk thunk, void* data) {
    registrations.push_back(Registration{thunk, data, ++serial, Key(subscriber, publisher), kNone});
    const int r = static_cast<int>(registrations.size()) - 1;
    if (notes[note].last == kNone)
      notes[note].first = r;
    else
      registrations[static_cast<std::size_t>(notes[note].last)].next = r;
    notes[note].last = r;
    return r;
  }
  void Withdraw(int r) {
    Registration& registration = registrations[static_cast<std::size_t>(r)];
    if (registration.serial == kDead) return;
    registration.serial = kDead;
    if (depth != 0) deadWaiting.push_back(r);
    // Unlinking from the note list is the purge's work; the list stays walkable meanwhile.
  }
  void DestroyNode(int node) {
    for (Frame* f = top; f != nullptr; f = f->outer) {
      if (f->target == node) f->gone |= Frame::kTargetGone;
      if (f->publisher == node) f->gone |= Frame::kPublisherGone;
    }
    nodes[static_cast<std::size_t>(node)].enabled = false;
  }
  void Purge() {
    if (!deadWaiting.empty()) deadWaiting.clear();
  }

  void Send(int publisher, int target, int note) {
    if (target == kNone || note == kNone) return;
    Frame frame{target, publisher, note, top, 0};
    top = &frame;
    ++depth;
    const std::uint64_t lastSerial = serial;
    for (int node = target; node != kNone;) {
      bool handled = false;
      // A callback may add registrations (the table may move): index it anew after each.
      for (int r = notes[static_cast<std::size_t>(note)].first; r != kNone;
           r = registrations[static_cast<std::size_t>(r)].next) {
        const Registration& registration = registrations[static_cast<std::size_t>(r)];
        if (registration.serial > lastSerial || registration.key != Key(node, frame.publisher))
          continue;
        handled = true;
        registration.thunk(*this, node, frame.publisher, note, registration.data);
        if (frame.Stopped()) break;
      }
      if (handled || frame.Stopped()) break;
      const Handler analyse = nodes[static_cast<std::size_t>(node)].analyse;
      if (analyse != nullptr &&
          (analyse(*this, node, frame.publisher, note) != 0 || frame.Stopped()))
        break;
      node = nodes[static_cast<std::size_t>(node)].father;
      frame.target = node;
    }
    top = frame.outer;
    if (--depth == 0) Purge();
  }
};

// The widget: a control under a button under a host, as a push button is built.
struct Widget {
  int host, button, control;
  int controlClick;  // the control's click notification
  int push;          // the button's push notification
  std::uint64_t pushes = 0, clicks = 0;
};

void PushThunk(World& world, int subscriber, int, int, void* data) {
  auto* widget = static_cast<Widget*>(data);
  world.Send(subscriber, world.nodes[static_cast<std::size_t>(subscriber)].father, widget->push);
}
void ResendThunk(World& world, int subscriber, int, int note, void*) {
  world.Send(subscriber, world.nodes[static_cast<std::size_t>(subscriber)].father, note);
}
void HostPush(World&, int, int, int, void* data) { ++static_cast<Widget*>(data)->pushes; }
void HostClick(World&, int, int, int, void* data) { ++static_cast<Widget*>(data)->clicks; }

void Build(World& world, Widget& widget, int host) {
  widget.host = host;
  widget.button = world.AddNode(widget.host);
  widget.control = world.AddNode(widget.button);
  widget.controlClick = world.AddNote();
  widget.push = world.AddNote();
  world.Register(widget.button, widget.control, widget.controlClick, &PushThunk, &widget);
  world.Register(widget.button, widget.control, widget.controlClick, &ResendThunk, &widget);
  world.Register(widget.host, widget.button, widget.push, &HostPush, &widget);
  world.Register(widget.host, widget.button, widget.controlClick, &HostClick, &widget);
}

void Deliver(World& world, int control, int click) {
  const Node& node = world.nodes[static_cast<std::size_t>(control)];
  if (!node.enabled) return;
  world.Send(control, node.father, click);
}

// The guarantees, checked on a world of their own: a callback added or withdrawn by an earlier
// callback of the same dispatch does not run in it; destroying the node being visited stops the
// dispatch; an unhandled notification reaches the father unless a handler stops it.
struct Probe {
  int runs[3] = {0, 0, 0};
  int added = kNone;
  int withdraw = kNone;
  int destroy = kNone;
  int analysed = 0;
};
void ProbeFirst(World& world, int subscriber, int publisher, int note, void* data) {
  auto* probe = static_cast<Probe*>(data);
  ++probe->runs[0];
  if (probe->added == kNone)
    probe->added = world.Register(
        subscriber, publisher, note,
        [](World&, int, int, int, void* d) { ++static_cast<Probe*>(d)->runs[2]; }, probe);
  if (probe->withdraw != kNone) world.Withdraw(probe->withdraw);
  if (probe->destroy != kNone) world.DestroyNode(probe->destroy);
}
void ProbeSecond(World&, int, int, int, void* data) { ++static_cast<Probe*>(data)->runs[1]; }
int g_analysed = 0;
int ProbeAnalyse(World&, int, int, int) {
  ++g_analysed;
  return 1;
}

bool CheckGuarantees() {
  World world;
  Probe probe;
  const int top = world.AddNode(kNone);
  const int middle = world.AddNode(top);
  const int sender = world.AddNode(middle);
  const int note = world.AddNote();
  world.Register(middle, sender, note, &ProbeFirst, &probe);
  const int second = world.Register(middle, sender, note, &ProbeSecond, &probe);
  world.Send(sender, middle, note);  // adds a callback, which waits for the next dispatch
  bool good = probe.runs[0] == 1 && probe.runs[1] == 1 && probe.runs[2] == 0;
  world.Send(sender, middle, note);  // the added callback runs now
  good = good && probe.runs[2] == 1;
  probe.withdraw = second;
  world.Send(sender, middle, note);  // the second, withdrawn by the first, is skipped
  good = good && probe.runs[0] == 3 && probe.runs[1] == 2 && world.deadWaiting.empty();
  probe.withdraw = kNone;
  probe.destroy = middle;
  world.Send(sender, middle, note);  // stops after the first: the target is gone
  good = good && probe.runs[0] == 4 && probe.runs[2] == 2;
  // No callback of `top` for `other`: it travels from `middle` to `top`, whose handler stops it.
  const int other = world.AddNote();
  world.nodes[static_cast<std::size_t>(top)].analyse = &ProbeAnalyse;
  world.nodes[static_cast<std::size_t>(middle)].enabled = true;
  g_analysed = 0;
  world.Send(sender, middle, other);
  return good && g_analysed == 1;
}

// `count` widgets under one host, built one after the other.
class FloorWidgets : public ClickChain {
 public:
  explicit FloorWidgets(int count) : _guaranteed(CheckGuarantees()) {
    _widgets.resize(static_cast<std::size_t>(count));  // never moves: the thunks point into it
    const int host = _world.AddNode(kNone);
    for (Widget& widget : _widgets) Build(_world, widget, host);
  }
  // A chain whose guarantees failed reports no click, so its benchmark fails.
  std::uint64_t Pushes() const override {
    std::uint64_t pushes = 0;
    for (const Widget& widget : _widgets) pushes += widget.pushes;
    return _guaranteed ? pushes : 0;
  }
  std::uint64_t Clicks() const override {
    std::uint64_t clicks = 0;
    for (const Widget& widget : _widgets) clicks += widget.clicks;
    return _guaranteed ? clicks : 0;
  }

 protected:
  bool _guaranteed;
  World _world;
  std::vector<Widget> _widgets;
};

// One widget, clicked again and again.
class FloorChain final : public FloorWidgets {
 public:
  FloorChain() : FloorWidgets(1) {}
  void Click() override { Deliver(_world, _widgets[0].control, _widgets[0].controlClick); }
};

// The widgets clicked in turn.
class FloorChainInTurn final : public FloorWidgets {
 public:
  explicit FloorChainInTurn(int count) : FloorWidgets(count) {}
  void Click() override {
    const Widget& widget = _widgets[_cursor];
    Deliver(_world, widget.control, widget.controlClick);
    if (++_cursor == _widgets.size()) _cursor = 0;
  }

 private:
  std::size_t _cursor = 0;
};

}  // namespace

std::unique_ptr<ClickChain> MakeFloorChain() { return std::make_unique<FloorChain>(); }
std::unique_ptr<ClickChain> MakeFloorChainInTurn(int widgets) {
  return std::make_unique<FloorChainInTurn>(widgets);
}
