#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

// Qt reads NTFS permissions only while this counter is above zero (Qt 6.4; later versions
// offer QNtfsPermissionCheckGuard for the same).
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;

namespace Platform {

bool othersMayAccess(const QString& path)
{
    // With the lookup on, Qt maps the file's access list: "group" to the file's group, "other"
    // to Everyone. A grant to some other named user is not seen; Windows has no single mode
    // word to read.
    ++qt_ntfs_permission_lookup;
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    --qt_ntfs_permission_lookup;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    return (permissions & others) != 0;
}

QString ownerOnlyAdvice()
{
    return QCoreApplication::translate("Platform",
        "Deixe-o acessível só ao dono (Propriedades, guia Segurança: remova os outros usuários e grupos).");
}

SecretFile openSecretFile(QFile& file, const QString& path, QString* why, bool* othersMayRead)
{
    *othersMayRead = false;
    // Only files and folders have names here: what is not a regular file is refused as such.
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile())
        return SecretFile::NotRegular;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return SecretFile::Failed;
    }
    *othersMayRead = othersMayAccess(path);
    return SecretFile::Opened;
}

} // namespace Platform
