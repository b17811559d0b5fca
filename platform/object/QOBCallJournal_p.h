// The journal's flag as the platform reads it on its hot paths (private).
#pragma once

#include <platform/QOBPlatformExport.h>

namespace qob_internal {
/// True while the journal records; kept equal to QOBCallJournal::IsRecording() by Start and
/// Stop. The public flag is exported, so code in the platform reads it through the global
/// offset table, one load more; this copy has hidden visibility and is read in one instruction.
extern QOB_PLATFORM_NO_EXPORT bool journalRecording;
}  // namespace qob_internal
