#pragma once

#include "FrameworkExport.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

class QPainter;

/// A 32-bit platform colour: red in the low byte, then green, then blue. With the top bit set,
/// 0x80000000 plus an index names a system colour of the user's scheme.
using TColor = quint32;

constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGreen = 0x008000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clCaptionText = 0x80000009;
constexpr TColor clHighlight = 0x8000000D;
constexpr TColor clHighlightText = 0x8000000E;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clInfoBk = 0x80000018;

/// The colour on screen: a system colour from the palette, any other as its RGB value.
FW_API QColor ColorToRGB(TColor color, const QPalette& palette);

/// What a grid's cell handler draws with: a font with its colour, a brush colour, and the four
/// drawing operations. The grid prepares it for every cell.
class FW_API TCanvas {
public:
    struct FontInfo {
        QFont font;
        TColor Color = clWindowText;
    };
    struct BrushInfo {
        TColor Color = clWindow;
    };

    virtual ~TCanvas();

    FontInfo Font;
    BrushInfo Brush;

    virtual void FillRect(const QRect& rect) = 0;
    /// Draws the text with its top-left corner at (x, y), in the font colour on the brush colour.
    virtual void TextOut(int x, int y, const QString& text) = 0;
    virtual int TextWidth(const QString& text) const = 0;
    /// The toolkit's dotted focus rectangle.
    virtual void DrawFocusRect(const QRect& rect) = 0;
};

/// The canvas over a QPainter that grids paint with.
class FW_API TPainterCanvas : public TCanvas {
public:
    TPainterCanvas(QPainter* painter, const QPalette& palette, QWidget* widget = nullptr);

    void FillRect(const QRect& rect) override;
    void TextOut(int x, int y, const QString& text) override;
    int TextWidth(const QString& text) const override;
    void DrawFocusRect(const QRect& rect) override;

private:
    QPainter* m_painter;
    QPalette m_palette;
    QWidget* m_widget;
};
