#pragma once

#include <QProxyStyle>

/// The style of a grid's titles: the application's, with the sort arrow turned the way the
/// users' desktops draw it, up for ascending and down for descending (Qt's styles draw an
/// ascending sort with the arrow down).
class TSortArrowStyle : public QProxyStyle {
public:
    /// Owned by the header it styles.
    explicit TSortArrowStyle(QObject* owner);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
