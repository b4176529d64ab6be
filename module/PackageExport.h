/*
 * Exports the package's symbols while building it, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(PKG_PDX47200_LIBRARY)
#define PKG_API Q_DECL_EXPORT
#else
#define PKG_API Q_DECL_IMPORT
#endif
