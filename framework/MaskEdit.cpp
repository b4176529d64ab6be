/*
 * A line edit that converts its edit mask to Qt's notation and reads its value back through the
 * original mask.
 */
#include "MaskEdit.h"

#include "Formats.h"
#include "HandlerBoundary.h"

TMaskEdit::TMaskEdit(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            Fw::runHandler([this] { OnChange(this); });
    });
}

void TMaskEdit::SetEditMask(const QString& editMask)
{
    m_editMask = editMask;
    setInputMask(EditMaskToInputMask(editMask));
}

QString TMaskEdit::Text() const
{
    return EditMaskValue(m_editMask, displayText());
}

void TMaskEdit::SetText(const QString& text)
{
    // Setting an equal value would still move the text cursor.
    if (Text() == text)
        return;
    setText(text);
}
