/*
 * Appends the Windows suffix: "PKG_Pdx47200" gives "PKG_Pdx47200.dll", with no directory added.
 */
#include "platform/SharedLibrary.h"

namespace Platform {

QString sharedLibraryFileName(const QString& base)
{
    return base + QStringLiteral(".dll");
}

} // namespace Platform
