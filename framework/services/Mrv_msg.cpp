/*
 * Finds messages by a linear scan, so the first of several equal keys wins.
 */
#include "services/Mrv_msg.h"

TMessages::TMessages(QObject* owner)
    : QObject(owner)
{
}

QString TMessages::Msg(const QString& key) const
{
    for (const QString& line : Messages) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        // Key "ab" skips "abc|x", whose bar is at 3, not 2.
        if (bar == key.size() && line.startsWith(key))
            return line.mid(bar + 1);
    }
    return key;
}
