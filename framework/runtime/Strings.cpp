/*
 * Reads and writes name=value lines by a linear search that ignores the case of the name and stops
 * at the first match.
 */
#include "runtime/Strings.h"

namespace {

qsizetype indexOfName(const QStringList& lines, const QString& name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype equals = lines[i].indexOf(QLatin1Char('='));
        // The first equals sign must sit right after the name, so looking for "Cod" does not match
        // "CodCli=1". A value may itself contain equals signs.
        if (equals == name.size() && lines[i].startsWith(name, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

} // namespace

QString TStrings::Values(const QString& name) const
{
    const qsizetype i = indexOfName(Lines, name);
    return i < 0 ? QString() : Lines[i].mid(name.size() + 1);
}

void TStrings::SetValues(const QString& name, const QString& value)
{
    const qsizetype i = indexOfName(Lines, name);
    if (value.isEmpty()) {
        if (i >= 0)
            Lines.removeAt(i);
        return;
    }
    const QString line = name + QLatin1Char('=') + value;
    // A replaced entry keeps its position but takes the caller's spelling of the name.
    if (i >= 0)
        Lines[i] = line;
    else
        Lines.append(line);
}
