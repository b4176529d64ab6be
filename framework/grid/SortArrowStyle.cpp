/*
 * Paints the sort arrow of header titles the other way up: the option is copied, its up and down
 * values are swapped and the base style draws from the copy.
 */
#include "grid/SortArrowStyle.h"

#include <QStyleOptionHeader>

TSortArrowStyle::TSortArrowStyle(QObject* owner)
{
    setParent(owner);
}

void TSortArrowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (element == PE_IndicatorHeaderArrow) {
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
            QStyleOptionHeader turned(*header);
            if (header->sortIndicator == QStyleOptionHeader::SortDown)
                turned.sortIndicator = QStyleOptionHeader::SortUp;
            else if (header->sortIndicator == QStyleOptionHeader::SortUp)
                turned.sortIndicator = QStyleOptionHeader::SortDown;
            QProxyStyle::drawPrimitive(element, &turned, painter, widget);
            return;
        }
    }
    // An arrow whose option is not a header option also lands here and keeps its direction.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
