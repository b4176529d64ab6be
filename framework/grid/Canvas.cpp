#include "grid/Canvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace {

QPalette::ColorRole roleOfSystemColour(int index)
{
    switch (index) {
    case 1: case 12: return QPalette::Dark;          // desktop, MDI workspace
    case 4: return QPalette::Window;                 // menu
    case 5: return QPalette::Base;                   // window background
    case 7: case 8: return QPalette::Text;           // menu text, window text
    case 9: return QPalette::BrightText;             // caption text: text on a dark caption bar
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: case 22: return QPalette::Button;       // button face, 3D light
    case 16: case 21: return QPalette::Mid;          // button shadow, 3D dark shadow
    case 17: return QPalette::PlaceholderText;       // grey text
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;                 // button highlight
    case 23: return QPalette::ToolTipText;           // info text
    case 24: return QPalette::ToolTipBase;           // info background
    default: return QPalette::Window;
    }
}

} // namespace

QColor ColorToRGB(TColor color, const QPalette& palette)
{
    if (color & 0x80000000u)
        return palette.color(QPalette::Active, roleOfSystemColour(int(color & 0xFFu)));
    return QColor(int(color & 0xFFu), int((color >> 8) & 0xFFu), int((color >> 16) & 0xFFu));
}

TCanvas::~TCanvas() = default;

TPainterCanvas::TPainterCanvas(QPainter* painter, const QPalette& palette, QWidget* widget)
    : m_painter(painter)
    , m_palette(palette)
    , m_widget(widget)
{
}

void TPainterCanvas::FillRect(const QRect& rect)
{
    m_painter->fillRect(rect, ColorToRGB(Brush.Color, m_palette));
}

void TPainterCanvas::TextOut(int x, int y, const QString& text)
{
    m_painter->setFont(Font.font);
    const QFontMetrics metrics(Font.font);
    const QRect box(x, y, metrics.horizontalAdvance(text), metrics.height());
    m_painter->fillRect(box, ColorToRGB(Brush.Color, m_palette));
    m_painter->setPen(ColorToRGB(Font.Color, m_palette));
    m_painter->drawText(QPoint(x, y + metrics.ascent()), text);
}

int TPainterCanvas::TextWidth(const QString& text) const
{
    return QFontMetrics(Font.font).horizontalAdvance(text);
}

void TPainterCanvas::DrawFocusRect(const QRect& rect)
{
    // A dotted frame on the cell's outermost pixels, in the colour of the text it surrounds.
    m_painter->save();
    QPen pen(ColorToRGB(Font.Color, m_palette));
    pen.setStyle(Qt::DotLine);
    pen.setWidth(1);
    m_painter->setPen(pen);
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawRect(rect.adjusted(0, 0, -1, -1));
    m_painter->restore();
}
