#include "controls/MaskEdit.h"

#include "Formats.h"
#include "runtime/HandlerBoundary.h"

#include <QFocusEvent>
#include <QMouseEvent>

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
    if (Text() == text)
        return;
    setText(text);
}

void TMaskEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Reached by the keyboard, a masked edit puts its caret on the first place in overwrite
    // mode, so that "2" typed over "0001" makes "2001". The whole text is selected instead, as
    // in an edit without a mask: what is typed replaces it.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        selectAll();
}

void TMaskEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // An input mask lets the cursor stand anywhere among the blanks, where typing is refused
    // once the places before it are empty; an empty edit starts at its first place.
    if (event->button() == Qt::LeftButton && EmptyMaskedText())
        setCursorPosition(0);
}

void TMaskEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && EmptyMaskedText())
        setCursorPosition(0);
}

bool TMaskEdit::EmptyMaskedText() const
{
    return !m_editMask.isEmpty() && Text().trimmed().isEmpty();
}
