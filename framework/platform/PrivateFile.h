#pragma once

#include "FrameworkExport.h"

#include <QString>

class QFile;

/// Whether a file that holds a secret is kept from other users.
namespace Platform {

/// True when users other than the file's owner may read or change the file.
FW_API bool othersMayAccess(const QString& path);

/// How the user keeps a file to its owner on this system, for the end of a message.
FW_API QString ownerOnlyAdvice();

/// What opening a file that holds a secret came to.
enum class SecretFile { Opened, NotRegular, Failed };

/// Opens `path` into `file` for reading without waiting on it (a FIFO's open waits for a
/// writer) and refuses what is not a regular file, looked at as opened. On a failure `why`
/// says what the system said; `othersMayRead` tells whether users other than this one may
/// read it (or it belongs to another user).
FW_API SecretFile openSecretFile(QFile& file, const QString& path, QString* why, bool* othersMayRead);

} // namespace Platform
