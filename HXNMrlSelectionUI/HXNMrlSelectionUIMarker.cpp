// The marker export.
#include <HXNMrlSelectionUI/HXNMrlSelectionUIMarker.h>

extern "C" int ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI() { return 1; }
