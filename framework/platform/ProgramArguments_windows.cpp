/*
 * Splits the process's wide command line into Qt strings, falling back to the narrow argv when the
 * split fails.
 */
#include "platform/ProgramArguments.h"

#include "platform/WindowsHeaders.h"

#include <shellapi.h>

namespace Platform {

QStringList programArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        return arguments;
    }
    QStringList arguments;
    // Copies each string, since the one LocalFree below releases them all.
    for (int i = 0; i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

} // namespace Platform
