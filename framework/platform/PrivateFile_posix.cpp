#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Platform {

bool othersMayAccess(const QString& path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    return (QFileInfo(path).permissions() & others) != 0;
}

QString ownerOnlyAdvice()
{
    return QCoreApplication::translate("Platform", "Deixe-o acessível só ao dono (chmod 600).");
}

} // namespace Platform
