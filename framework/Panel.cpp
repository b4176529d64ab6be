#include "Panel.h"

#include "Form.h"
#include "HandlerBoundary.h"

#include <QApplication>

TPanel::TPanel(QWidget* parent)
    : QFrame(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &TPanel::focusChanged);
}

bool TPanel::contains(QWidget* widget) const
{
    return widget && (widget == this || isAncestorOf(widget));
}

QWidget* TPanel::formOf(QWidget* widget) const
{
    // Stop at the first window: a message box or dialog owned by the form is a window of its
    // own, and the focus going there is no move inside the form.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<TForm*>(w) || w->isWindow())
            return w;
    }
    return nullptr;
}

void TPanel::focusChanged(QWidget*, QWidget* now)
{
    if (!now || formOf(now) != formOf(this))
        return; // the focus left the form (a message box, another window): no enter, no exit
    const bool inside = contains(now);
    if (inside == m_inside)
        return;
    m_inside = inside;
    if (m_inExit)
        return; // the exit handler put the focus back into the panel: the user stays here
    if (inside) {
        if (OnEnter)
            Fw::runHandler([this] { OnEnter(this); });
        return;
    }
    if (!OnExit)
        return;
    m_inExit = true;
    Fw::runHandler([this] { OnExit(this); });
    m_inExit = false;
}
