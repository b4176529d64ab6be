#include "runtime/Showavi.h"

#include "runtime/Context.h"
#include "runtime/StatusLine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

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

// The box is a child of the form it is shown for, not a window of its own. The work it covers
// blocks the GUI thread right after the show, so a new window would never be mapped and exposed
// by the window manager in time to be drawn; the form is already on screen, and a child drawn
// into it reaches the screen at once. Without a form it falls back to a window of its own.
QLabel* makeBox(QWidget* form)
{
    auto* box = form ? new QLabel(form)
                     : new QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    box->setObjectName(QStringLiteral("ShowAvi"));
    box->setAlignment(Qt::AlignCenter);
    box->setMargin(16);
    box->setFrameStyle(QFrame::Box | QFrame::Plain);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    // A child label is transparent by default: the grid under it would show through the text.
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::ToolTipBase);
    box->setForegroundRole(QPalette::ToolTipText);
    box->setFocusPolicy(Qt::NoFocus);
    Fw::MakeStatusLine(box, nullptr); // read as a status bar, its text announced
    return box;
}

void placeOver(QLabel* box, QWidget* form)
{
    if (!form)
        return;
    const QPoint centre = box->isWindow() ? form->mapToGlobal(form->rect().center()) : form->rect().center();
    box->move(centre - box->rect().center());
}

} // namespace

void SendPaintedToDisplay()
{
#if QT_CONFIG(xcb)
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection())
            xcb_flush(connection);
    }
#endif
}

void ActiveShowAvi(QWidget* form, TShowAvi kind)
{
    BusyIndicator& busy = indicator();
    ++busy.depth;
    // A show for another form moves the box there (the one it was made for may be gone or hidden).
    if (busy.label && busy.label->parentWidget() != form)
        delete busy.label.data();
    if (!busy.label)
        busy.label = makeBox(form);
    Fw::ShowStatus(busy.label, textFor(kind));
    busy.label->adjustSize();
    placeOver(busy.label, form);
    busy.label->raise();
    busy.label->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The caller blocks the event loop next: paint now, into the form's window, and make sure the
    // display has the pixels and the cursor before the GUI thread stops answering it.
    busy.label->repaint();
    SendPaintedToDisplay();
}

void DeactiveShowAvi()
{
    BusyIndicator& busy = indicator();
    if (busy.depth == 0)
        return;
    --busy.depth;
    QApplication::restoreOverrideCursor();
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
