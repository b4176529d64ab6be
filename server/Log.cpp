#include "Log.h"

#include <cstdio>
#include <mutex>

void logLine(const QString& line)
{
    static std::mutex mutex;
    const QByteArray text = QByteArrayLiteral("appserver: ") + line.toUtf8() + '\n';
    const std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
