#!/usr/bin/env bash
# Checks the dynamic symbol table of the library: the marker is its only unmangled symbol, and
# every other defined symbol belongs to one of the seven exported classes. Symbols that the
# sanitizer runtime's instrumentation adds are ignored.
set -euo pipefail
lib="$1"
classes='HXNMrl3DImmersiveFrame|HXNMrl3DImmersiveButton|HXNMrl3DImmersivePushButton|HXNMrlVidPushButton|HXNMrlBtnDisapNotif|HXNMrlBtnTranspNotif|HXNMrlSelectionUIBtnPushNotif'
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -vE '^(__odr_asan|___asan|__asan|__ubsan|_init$|_fini$|_edata$|_end$|__bss_start$)' || true)
status=0

plain=$(echo "$symbols" | grep -v '^_Z' || true)
if [ "$plain" != "ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI" ]; then
  echo "unmangled symbols are not exactly the marker:"; echo "$plain"; status=1
fi

while read -r sym; do
  [ -z "$sym" ] && continue
  demangled=$(echo "$sym" | c++filt)
  if ! echo "$demangled" | grep -qE "^((vtable|typeinfo|typeinfo name) for )?($classes)(::|$)"; then
    echo "exported symbol outside the seven classes: $demangled"; status=1
  fi
done <<< "$(echo "$symbols" | grep '^_Z' || true)"

demangled_all=$(echo "$symbols" | c++filt)
for c in HXNMrl3DImmersiveFrame HXNMrl3DImmersiveButton HXNMrl3DImmersivePushButton HXNMrlVidPushButton HXNMrlBtnDisapNotif HXNMrlBtnTranspNotif HXNMrlSelectionUIBtnPushNotif; do
  if ! grep -qF "$c::ClassName()" <<< "$demangled_all"; then
    echo "missing $c::ClassName"; status=1
  fi
  if ! grep -qF "$c::$c(" <<< "$demangled_all"; then
    echo "missing constructor of $c"; status=1
  fi
done
# Signatures the host's binary interface fixes, spelling included: hosts link against these.
while read -r fixed; do
  if ! grep -qxF "$fixed" <<< "$demangled_all"; then
    echo "missing fixed signature: $fixed"; status=1
  fi
done <<'FIXED'
HXNMrl3DImmersivePushButton::DispachPushNotif(QOBCommand*, QOBNotification*, void*)
HXNMrl3DImmersiveFrame::SetVisibility(unsigned char const&, unsigned char const&)
HXNMrl3DImmersiveFrame::SetAnchorPoint(QOBMathPoint const&, unsigned char const&)
HXNMrl3DImmersiveButton::ManageBtnSubscription(unsigned char const&)
HXNMrlVidPushButton::SetButtonTexture(QOBUnicodeString const&, QOBVidState, unsigned char const&, unsigned char const&)
FIXED

[ $status -eq 0 ] && echo "exports: the marker and $(echo "$symbols" | grep -c '^_Z') symbols of the seven classes"
exit $status
