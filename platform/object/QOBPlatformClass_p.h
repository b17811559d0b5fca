// Identity of the platform's own classes: the common pattern, plus a journal entry for every
// call of a platform class's MetaObject, so tests can see what a library asked for.
#pragma once

#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBMetaClass.h>

#define QOB_PLATFORM_MODULE "QOBPlatform"

#define QOB_IMPLEMENT_PLATFORM_CLASS(Class, Base)                 \
  QOB_IMPLEMENT_CLASS_WITH_HOOK(Class, Base, QOB_PLATFORM_MODULE, \
                                QOB_JOURNAL(#Class "::MetaObject", ""))
