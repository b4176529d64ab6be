/*
 * Shows a small busy label and the wait cursor while the program is blocked. Calls may nest: each
 * ActiveShowAvi adds one to the depth and one override cursor, and each DeactiveShowAvi takes one
 * of both away, so the two must be paired. The state is kept in TContext.
 */
#include "Showavi.h"

#include "Context.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace {

using BusyIndicator = TBusyIndicatorState;

BusyIndicator& indicator()
{
    return TContext::current().busyIndicator;
}

QString textFor(TShowAvi kind)
{
    switch (kind) {
    case saConnecting: return QCoreApplication::translate("Showavi", "Conectando ao servidor de aplicação...");
    case saFetching: return QCoreApplication::translate("Showavi", "Aguarde, consultando dados...");
    }
    return QCoreApplication::translate("Showavi", "Aguarde...");
}

} // namespace

void ActiveShowAvi(QWidget* form, TShowAvi kind)
{
    BusyIndicator& busy = indicator();
    ++busy.depth;
    // The label is reused by later calls and keeps the form of the first one as its parent.
    if (!busy.label) {
        busy.label = new QLabel(form, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        busy.label->setObjectName(QStringLiteral("ShowAvi"));
        busy.label->setAlignment(Qt::AlignCenter);
        busy.label->setMargin(16);
        busy.label->setFrameStyle(QFrame::Box | QFrame::Plain);
        busy.label->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    busy.label->setText(textFor(kind));
    busy.label->adjustSize();
    if (form) {
        const QPoint centre = form->mapToGlobal(form->rect().center());
        // move sets the top left corner, so half the label's size is taken off; adjustSize must
        // have run before.
        busy.label->move(centre - busy.label->rect().center());
    }
    busy.label->show();
    // The caller blocks the event loop next, so paint now or the user never sees it.
    busy.label->repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void DeactiveShowAvi()
{
    BusyIndicator& busy = indicator();
    // A surplus call stops here, before it could restore a cursor set elsewhere.
    if (busy.depth == 0)
        return;
    --busy.depth;
    QApplication::restoreOverrideCursor();
    // An outer call still in progress keeps the label visible, with the text set last.
    if (busy.depth == 0 && busy.label)
        busy.label->hide();
}

bool ShowAviVisible()
{
    const BusyIndicator& busy = indicator();
    return busy.label && busy.label->isVisible();
}

int ShowAviDepth()
{
    return indicator().depth;
}

QString ShowAviText()
{
    const BusyIndicator& busy = indicator();
    return busy.label ? busy.label->text() : QString();
}
