// The hit mask's class identity; hosts supply the alpha.
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/viewer/QOBVizHitMask.h>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVizHitMask, QOBBaseUnknown)

QOBVizHitMask::QOBVizHitMask() = default;

QOBVizHitMask::~QOBVizHitMask() = default;
