/*
 * Exports the marked symbols when the library is built, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(FRAMEWORK_LIBRARY)
#define FW_API Q_DECL_EXPORT
#else
#define FW_API Q_DECL_IMPORT
#endif
