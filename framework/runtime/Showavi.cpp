#include "runtime/Showavi.h"

#include "runtime/Context.h"
#include "runtime/StatusLine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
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

void requestCancel()
{
    indicator().cancelRequested = true;
}

/// While the offer to cancel stands, the events handled during the wait reach the box and
/// nothing else: the work under it is still in the middle of a step, and a key, a click or a
/// close that reached a window under it would start another action inside that step. Those
/// events are dropped, as a modal dialog drops what is meant for the windows behind it; Esc
/// and Alt+C press the button. Painting, exposure and the rest go on.
class CancelInputGuard : public QObject {
public:
    explicit CancelInputGuard(QObject* parent)
        : QObject(parent)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            event->accept(); // taken here: no shortcut fires
            return true;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) || (key->key() == Qt::Key_C && modifiers == Qt::AltModifier))
                requestCancel();
            return true;
        }
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return !meantForTheButton(watched, static_cast<QMouseEvent*>(event));
        case QEvent::Close:
            event->ignore(); // a window closed now would take the waiting work's objects with it
            return true;
        case QEvent::Timer:
            // Put off, not lost: a timer's event comes again at its next interval. Where the
            // event loop cannot leave timers out, this keeps them from starting work too.
            return true;
        default:
            return false;
        }
    }

private:
    /// A click is caught where it enters a window, before Qt gives the focus to the widget
    /// under it: only one on the button goes on.
    static bool meantForTheButton(QObject* watched, QMouseEvent* mouse)
    {
        QPushButton* button = indicator().cancel;
        if (!button || !button->isVisible())
            return false;
        if (watched == button)
            return true;
        if (!qobject_cast<QWindow*>(watched))
            return false;
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        return onScreen.contains(mouse->globalPosition().toPoint());
    }
};

/// The box grows by the button's row at its bottom, its text where it was.
void offerCancel(BusyIndicator& busy)
{
    QLabel* box = busy.label;
    if (!busy.cancel) {
        busy.cancel = new QPushButton(QCoreApplication::translate("Showavi", "&Cancelar"), box);
        busy.cancel->setObjectName(QStringLiteral("btnCancelarShowAvi"));
        busy.cancel->setToolTip(QCoreApplication::translate("Showavi", "Cancela a consulta (Esc)"));
        // It never takes the focus: the focus stays in the control the user left it in.
        busy.cancel->setFocusPolicy(Qt::NoFocus);
        busy.cancel->setAutoDefault(false);
        busy.cancel->setCursor(Qt::ArrowCursor);
        QObject::connect(busy.cancel, &QPushButton::clicked, [] { requestCancel(); });
    }
    QPushButton* button = busy.cancel;
    const QSize hint = button->sizeHint();
    const int row = hint.height() + 12;
    busy.plainSize = box->size();
    // Its text was centred in the plain box, a margin from its top: at the top now, as far down.
    box->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    box->resize(std::max(box->width(), hint.width() + 32), box->height() + row);
    button->setGeometry((box->width() - hint.width()) / 2, box->height() - row, hint.width(), hint.height());
    button->show();
    if (!busy.inputGuard) {
        busy.inputGuard = new CancelInputGuard(box);
        qApp->installEventFilter(busy.inputGuard);
    }
    // Over the button, the usual pointer: it can be clicked.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box->raise();
    box->repaint();
    SendPaintedToDisplay();
}

void withdrawOffer(BusyIndicator& busy)
{
    busy.cancelRequested = false;
    busy.handled.invalidate();
    if (!busy.inputGuard)
        return;
    delete busy.inputGuard.data();
    QApplication::restoreOverrideCursor();
    if (busy.cancel)
        busy.cancel->hide();
    if (busy.label) {
        busy.label->setAlignment(Qt::AlignCenter);
        busy.label->resize(busy.plainSize);
    }
}

} // namespace

bool ShowAviKeepWaiting(qint64 waitedMs)
{
    BusyIndicator& busy = indicator();
    if (busy.depth == 0 || !busy.label || !busy.label->isVisible())
        return true;
    if (busy.cancelRequested)
        return false;
    if (waitedMs < ShowAviOfferAfterMs)
        return true;
    if (!busy.inputGuard)
        offerCancel(busy);
    // The window system's events only: sockets and timers would start other work inside this
    // one's step. Some 30 times a second at most, so that a list still arriving is not slowed.
    if (!busy.handled.isValid() || busy.handled.elapsed() >= 30) {
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        busy.handled.start();
    }
    return !busy.cancelRequested;
}

void ShowAviWaitOver()
{
    withdrawOffer(indicator());
}

QWidget* ShowAviCancelButton()
{
    const BusyIndicator& busy = indicator();
    return busy.inputGuard && busy.cancel && busy.cancel->isVisible() ? busy.cancel.data() : nullptr;
}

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
    if (busy.label && busy.label->parentWidget() != form) {
        withdrawOffer(busy);
        delete busy.label.data();
    }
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
    if (busy.depth == 0) {
        withdrawOffer(busy);
        if (busy.label)
            busy.label->hide();
    }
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
