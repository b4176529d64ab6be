/*
 * Gives a flat tool button an OnClick handler, run through Fw::runHandler, and leaves the keyboard
 * focus where it was when clicked.
 */
#include "controls/ButtonFlat.h"

#include "runtime/HandlerBoundary.h"

TButtonFlat::TButtonFlat(QWidget* parent, const QString& hint)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setToolTip(hint);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick)
            Fw::runHandler([this] { OnClick(this); });
    });
}

void TButtonFlat::Click()
{
    if (isEnabled())
        click();
}
