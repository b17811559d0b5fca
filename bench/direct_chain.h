// The click's chain as plain virtual calls: the interfaces. Each part is defined in its own
// source and made there, so no source that makes a call sees a class that implements it and
// the compiler cannot devirtualise the calls, speculatively or otherwise.
#pragma once

#include <cstdint>
#include <memory>

/// What the control calls on a click.
class DirectControlListener {
 public:
  virtual ~DirectControlListener();
  virtual void OnControlClick(void* control) = 0;
};

/// What the button calls on its host.
class DirectButtonListener {
 public:
  virtual ~DirectButtonListener();
  virtual void OnPush(void* button) = 0;
  virtual void OnClick(void* button) = 0;
};

/// The button: its two reactions to the control's click (0 sends the push, 1 re-sends the
/// click), which the control lists at run time.
class DirectButton {
 public:
  virtual ~DirectButton();
  virtual DirectControlListener* Reaction(int index) = 0;
};
std::unique_ptr<DirectButton> MakeDirectButton(DirectButtonListener* host);

/// What the host has received.
struct DirectCounts {
  std::uint64_t pushes = 0;
  std::uint64_t clicks = 0;
};
/// The host: counts into `counts`.
std::unique_ptr<DirectButtonListener> MakeDirectHost(DirectCounts* counts);
