#include "ListText.h"

namespace ListText {

QString format(const QStringList& keys)
{
    QStringList quoted;
    quoted.reserve(keys.size());
    for (QString key : keys)
        quoted.append(QLatin1Char('\'') + key.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''));
    return quoted.join(QLatin1Char(','));
}

std::optional<QStringList> parse(const QString& text)
{
    QStringList keys;
    if (text.isEmpty())
        return keys;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        if (i >= n || text[i] != QLatin1Char('\''))
            return std::nullopt;
        ++i;
        QString key;
        while (true) {
            if (i >= n)
                return std::nullopt;
            if (text[i] == QLatin1Char('\'')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('\'')) {
                    key += QLatin1Char('\'');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            key += text[i++];
        }
        keys.append(key);
        if (i == n)
            return keys;
        if (text[i] != QLatin1Char(','))
            return std::nullopt;
        ++i;
    }
}

} // namespace ListText
