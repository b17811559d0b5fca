// The library's marker export: hosts look it up by name to recognise the library.
#pragma once

#include <HXNMrlSelectionUI/HXNMrlExport.h>

extern "C" {
/// Returns 1, always; does nothing else.
HXNMRL_EXPORT int ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI();
}
