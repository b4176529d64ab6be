/*
 * Paints the help icon in code, at five sizes from 16 to 48 pixels, each in a normal blue and a
 * disabled grey version, so no image file or icon theme is needed.
 */
#include "controls/SuiteIcons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace SuiteIcons {

namespace {

QPixmap helpPixmap(int side, bool enabled)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor disc = enabled ? QColor(0x1f, 0x5f, 0xbf) : QColor(0x9a, 0x9a, 0x9a);
    // At side 16 the rectangle runs from 0.5 to 15.5 and the pen is 1 wide, so the outline's outer
    // edge falls exactly on the pixmap's border.
    const QRectF round(0.5, 0.5, side - 1.0, side - 1.0);
    painter.setPen(QPen(disc.darker(130), std::max(1.0, side / 16.0)));
    painter.setBrush(disc);
    painter.drawEllipse(round);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(int(side * 0.72));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(round, Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

} // namespace

QIcon help()
{
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48}) {
        icon.addPixmap(helpPixmap(side, true), QIcon::Normal);
        icon.addPixmap(helpPixmap(side, false), QIcon::Disabled);
    }
    return icon;
}

} // namespace SuiteIcons
