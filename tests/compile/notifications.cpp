// The three notifications: each header alone would do; they are used together here.
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>

#include "literal_arguments.h"

// Creates one object of each notification class and checks, through the base pointer, that it
// answers to its own class's name.
void Notifications() {
  QOBNotification* notifications[] = {new HXNMrlBtnDisapNotif, new HXNMrlBtnTranspNotif,
                                      new HXNMrlSelectionUIBtnPushNotif};
  // In the same order as the objects above, because the loop pairs them by index; the name is also
  // the failure text.
  const char* names[] = {HXNMrlBtnDisapNotif::ClassName(), HXNMrlBtnTranspNotif::ClassName(),
                         HXNMrlSelectionUIBtnPushNotif::ClassName()};
  for (int i = 0; i < 3; ++i) {
    Expect(notifications[i]->IsAKindOf(names[i]) != 0, names[i]);
    notifications[i]->Release();
  }
}
