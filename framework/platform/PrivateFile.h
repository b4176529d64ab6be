#pragma once

#include "FrameworkExport.h"

#include <QString>

/// Whether a file that holds a secret is kept from other users.
namespace Platform {

/// True when users other than the file's owner may read or change the file.
FW_API bool othersMayAccess(const QString& path);

/// How the user keeps a file to its owner on this system, for the end of a message.
FW_API QString ownerOnlyAdvice();

} // namespace Platform
