// The button and host of the plain virtual-call chain.
#include "direct_chain.h"

DirectControlListener::~DirectControlListener() = default;
DirectButtonListener::~DirectButtonListener() = default;

DirectButton::DirectButton(DirectButtonListener* host) : _host(host) {}
DirectControlListener* DirectButton::PushSlot() { return &_push; }
DirectControlListener* DirectButton::ClickSlot() { return &_resend; }
void DirectButton::Push::OnControlClick(void*) { _button->_host->OnPush(_button); }
void DirectButton::Resend::OnControlClick(void*) { _button->_host->OnClick(_button); }

void DirectHost::OnPush(DirectButton*) { ++pushes; }
void DirectHost::OnClick(DirectButton*) { ++clicks; }
