/*
 * Marks core's public symbols as exported while CORE_LIBRARY is defined and as imported otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(CORE_LIBRARY)
#define CORE_API Q_DECL_EXPORT
#else
#define CORE_API Q_DECL_IMPORT
#endif
