#include "platform/FormFont.h"

#include <QStringList>

namespace Platform {

QFont formFont(int pixelSize, bool bold)
{
    QFont font;
    // The first family the system has wins; the others stand in on systems without it.
    font.setFamilies(QStringList{QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace Platform
