/*
 * Builds the paths of shipped files from the folder of the running program, so the working
 * directory plays no part. Qt knows that folder only once the application object exists, so call
 * these functions after it.
 */
#include "HostFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Set by the build from the install layout; the build tree has everything beside the program.
#ifndef HOST_INSTALLED_LIBRARY_FOLDER
#define HOST_INSTALLED_LIBRARY_FOLDER "."
#endif
#ifndef HOST_INSTALLED_HELP_FOLDER
#define HOST_INSTALLED_HELP_FOLDER ""
#endif

namespace HostFiles {

namespace {

QDir programFolder()
{
    return QDir(QCoreApplication::applicationDirPath());
}

} // namespace

QString packageFile(const QString& fileName)
{
    const QString beside = programFolder().filePath(fileName);
    if (QFileInfo::exists(beside))
        return beside;
    // Should the build set "../lib", a program in /opt/x/bin looks in /opt/x/lib, as cleanPath
    // folds the "..".
    const QString installed = QDir::cleanPath(programFolder().filePath(QStringLiteral(HOST_INSTALLED_LIBRARY_FOLDER "/") + fileName));
    return QFileInfo::exists(installed) ? installed : beside;
}

QString serverProgram()
{
#if defined(Q_OS_WIN)
    return programFolder().filePath(QStringLiteral("appserver.exe"));
#else
    return programFolder().filePath(QStringLiteral("appserver"));
#endif
}

QString helpFolder()
{
    // An empty name would resolve to the program folder itself, which would pass the isDir test
    // below.
    if (QStringLiteral(HOST_INSTALLED_HELP_FOLDER).isEmpty())
        return QString();
    const QString folder = QDir::cleanPath(programFolder().filePath(QStringLiteral(HOST_INSTALLED_HELP_FOLDER)));
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace HostFiles
