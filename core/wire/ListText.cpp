/*
 * Writes lists of strings as single-quoted, comma-joined text and reads them back; doubling inner
 * quotes lets parseListText reverse formatListText even for values that hold quotes or commas.
 */
#include "wire/ListText.h"

namespace Wire {

QString formatListText(const QStringList& values)
{
    QString out;
    for (const QString& value : values) {
        // Even an empty value adds two quotes, so out is empty only before the first value.
        if (!out.isEmpty())
            out.append(QLatin1Char(','));
        out.append(QLatin1Char('\''));
        QString escaped = value;
        escaped.replace(QLatin1Char('\''), QLatin1String("''"));
        out.append(escaped);
        out.append(QLatin1Char('\''));
    }
    return out;
}

std::optional<QStringList> parseListText(const QString& text)
{
    QStringList values;
    const qsizetype n = text.size();
    qsizetype at = 0;
    while (at < n) {
        if (text[at] != QLatin1Char('\''))
            return std::nullopt;
        ++at;
        QString value;
        bool closed = false;
        while (at < n) {
            const QChar c = text[at];
            if (c == QLatin1Char('\'')) {
                // A quote followed by another is data and yields one quote; otherwise it closes
                // the value. In 'D''A' the pair is read as one, giving D'A.
                if (at + 1 < n && text[at + 1] == QLatin1Char('\'')) {
                    value.append(c);
                    at += 2;
                    continue;
                }
                closed = true;
                ++at;
                break;
            }
            value.append(c);
            ++at;
        }
        if (!closed)
            return std::nullopt;
        values.append(value);
        if (at == n)
            break;
        if (text[at] != QLatin1Char(','))
            return std::nullopt;
        ++at;
        if (at == n)
            return std::nullopt; // a comma must be followed by another value
    }
    return values;
}

} // namespace Wire
