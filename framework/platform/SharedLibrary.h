#pragma once

#include "FrameworkExport.h"

#include <QString>

namespace Platform {

/// The file name of a shared library built from `base` ("PKG_Pdx47200"), as this system names it.
FW_API QString sharedLibraryFileName(const QString& base);

} // namespace Platform
