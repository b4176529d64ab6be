// The framework's name for the wire's list texts, so that the picker and the server share one rule.

#include "ListText.h"

#include "wire/ListText.h"

namespace ListText {

QString format(const QStringList& keys)
{
    return Wire::formatListText(keys);
}

std::optional<QStringList> parse(const QString& text)
{
    return Wire::parseListText(text);
}

} // namespace ListText
