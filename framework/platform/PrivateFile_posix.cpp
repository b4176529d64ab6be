/*
 * Judges a secret file's privacy from its mode bits, either by path or, when opening it, from the
 * descriptor itself, so that the check and the later reading concern the same file.
 */
#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

SecretFile openSecretFile(QFile& file, const QString& path, QString* why, bool* othersMayRead)
{
    *othersMayRead = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = qt_error_string(errno);
        return SecretFile::Failed;
    }
    struct stat info {};
    // A directory also opens read-only, so the type is checked here; `why` stays unset on this
    // return.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return SecretFile::NotRegular;
    }
    // On success `file` takes over closing the descriptor; until then it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file.errorString();
        return SecretFile::Failed;
    }
    *othersMayRead = (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::geteuid();
    return SecretFile::Opened;
}

} // namespace Platform
