#include "forms/Panel.h"

#include "runtime/Context.h"

#include "forms/Form.h"
#include "runtime/HandlerBoundary.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>

namespace {

QList<TPanel*>& panels()
{
    return TContext::current().panels;
}

/// Remembers why the focus is about to move: Qt tells the widget losing the focus just before it
/// announces the change, and the announcement itself carries no reason.
class FocusReasonSpy : public QObject {
public:
    using QObject::QObject;
    Qt::FocusReason reason = Qt::OtherFocusReason;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusAboutToChange)
            reason = static_cast<QFocusEvent*>(event)->reason();
        return false;
    }
};

/// What the panels keep between focus changes, in the application's context: the control of
/// each form that last held the focus (where the form goes on when it is activated again, as
/// the suite's forms keep their active control), and where Qt last parked the focus of each
/// form on its own, moving it off a control that was being hidden (a window minimised): the
/// window system hands the focus back there later.
struct FocusMemory final : TContextPart {
    QPointer<FocusReasonSpy> spy; // lives with the application it watches
    QHash<const QWidget*, QPointer<QWidget>> activeControls;
    QHash<const QWidget*, QPointer<QWidget>> parkedControls;
    bool puttingBack = false;

    void reset() override
    {
        activeControls.clear();
        parkedControls.clear();
        puttingBack = false;
    }
};

FocusMemory& focusMemory()
{
    return TContext::current().part<FocusMemory>();
}

QPointer<FocusReasonSpy>& reasonSpy()
{
    return focusMemory().spy;
}

/// Whether a focus change can be a move between controls, as the suite's forms count them.
/// Opening a menu, and Qt moving the focus off a control that has just been hidden (a window
/// minimised, maximised or restored), are not.
bool movesBetweenControls(QWidget* old, QWidget* now, Qt::FocusReason reason)
{
    if (qobject_cast<QMenuBar*>(now) || qobject_cast<QMenu*>(now))
        return false;
    if (reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason)
        return false;
    if (old && (!old->isVisible() || !old->isEnabled()) && !qobject_cast<QMenuBar*>(old))
        return false;
    for (QWidget* w = now; w; w = w->parentWidget()) {
        if (w->isMinimized())
            return false;
        if (w->isWindow())
            break;
    }
    return true;
}

QHash<const QWidget*, QPointer<QWidget>>& activeControls()
{
    return focusMemory().activeControls;
}

QHash<const QWidget*, QPointer<QWidget>>& parkedControls()
{
    return focusMemory().parkedControls;
}

} // namespace

TPanel::TPanel(QWidget* parent)
    : QFrame(parent)
{
    // Each panel listening on its own would run in creation order: the panel being entered
    // could run before the one being left. One listener orders them.
    QPointer<QCoreApplication>& connectedTo = TContext::current().panelsFollowFocusOf;
    if (connectedTo != qApp) {
        connectedTo = qApp;
        reasonSpy() = new FocusReasonSpy(qApp);
        qApp->installEventFilter(reasonSpy());
        connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
            const Qt::FocusReason reason = reasonSpy() ? reasonSpy()->reason : Qt::OtherFocusReason;
            if (reasonSpy())
                reasonSpy()->reason = Qt::OtherFocusReason;
            focusMoved(old, now, reason);
        });
    }
    panels().append(this);
}

TPanel::~TPanel()
{
    panels().removeAll(this);
}

bool TPanel::contains(QWidget* widget) const
{
    return widget && (widget == this || isAncestorOf(widget));
}

QWidget* TPanel::formOf(QWidget* widget)
{
    // Stop at the first window: a message box or dialog owned by the form is a window of its
    // own, and the focus going there is no move inside the form.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<TForm*>(w) || w->isWindow())
            return w;
    }
    return nullptr;
}

int TPanel::depth() const
{
    int n = 0;
    for (const QWidget* w = this; w; w = w->parentWidget())
        ++n;
    return n;
}

void TPanel::runHandler(bool enter)
{
    const Handler& handler = enter ? OnEnter : OnExit;
    if (!handler)
        return;
    if (enter) {
        Fw::runHandler([this] { OnEnter(this); });
        return;
    }
    m_inExit = true;
    Fw::runHandler([this] { OnExit(this); });
    m_inExit = false;
}

void TPanel::SetFocusTo(QWidget* control, Qt::FocusReason reason)
{
    control->setFocus(reason);
    QWidget* form = formOf(control);
    if (form && !form->isActiveWindow())
        activeControls()[form] = control;
}

void TPanel::focusMoved(QWidget* old, QWidget* now, Qt::FocusReason reason)
{
    if (!now || focusMemory().puttingBack)
        return;
    QWidget* form = formOf(now);
    if (!form)
        return;
    if (!movesBetweenControls(old, now, reason)) {
        if (old && formOf(old) == form && !old->isVisible())
            parkedControls()[form] = now;
        return;
    }
    QPointer<QWidget>& active = activeControls()[form];
    QPointer<QWidget>& parked = parkedControls()[form];
    // The focus arriving from outside the form (nothing, another window, the MDI frame) as the
    // window is activated, or on the control where Qt parked it while the window was minimised,
    // is the form coming back, not a move between its controls: the form goes on in the control
    // it was left in. Code or the user putting the focus on a control is a move.
    // Focus that comes from no control at all is the window coming back too: after a message
    // box closes Qt activates the window again with nothing focused, so no control is told a
    // reason, and the window's own memory (an MDI child's) may hand the focus to the control a
    // refused move was heading for, not the one the refusal put it back on.
    const bool fromOutside = !old || formOf(old) != form;
    const bool comingBack = fromOutside && (!old || reason == Qt::ActiveWindowFocusReason || (parked && now == parked) || !active);
    if (comingBack) {
        parked = nullptr;
        if (active && active != now && form->isAncestorOf(active) && active->isVisible() && active->isEnabled()) {
            focusMemory().puttingBack = true;
            active->setFocus(Qt::ActiveWindowFocusReason);
            focusMemory().puttingBack = false;
            return;
        }
        // No control to go back to (the first show): the panels take the focus as they find it.
        active = now;
        for (TPanel* panel : std::as_const(panels())) {
            if (formOf(panel) == form)
                panel->m_inside = panel->contains(now);
        }
        return;
    }
    active = now;
    parked = nullptr;
    focusChanged(now);
}

void TPanel::focusChanged(QWidget* now)
{
    if (!now)
        return;
    // Left and entered panels of the form that holds the focus now; the focus leaving the form
    // (a message box, another window) is no enter and no exit.
    QList<QPointer<TPanel>> leaving;
    QList<QPointer<TPanel>> entering;
    for (TPanel* panel : std::as_const(panels())) {
        if (formOf(now) != formOf(panel))
            continue;
        const bool inside = panel->contains(now);
        if (inside != panel->m_inside)
            (inside ? entering : leaving).append(panel);
    }
    // Inner panels are left before the panels around them, and entered after them.
    const auto deeper = [](const QPointer<TPanel>& a, const QPointer<TPanel>& b) { return a->depth() > b->depth(); };
    std::stable_sort(leaving.begin(), leaving.end(), deeper);
    std::stable_sort(entering.begin(), entering.end(), [&](const auto& a, const auto& b) { return deeper(b, a); });

    for (const QPointer<TPanel>& panel : std::as_const(leaving)) {
        if (!panel || !panel->m_inside || panel->contains(now))
            continue;
        panel->m_inside = false;
        if (panel->m_inExit)
            continue;
        panel->runHandler(false);
        // A handler that moved the focus (a refused exit) has had that move dispatched already.
        if (QApplication::focusWidget() != now)
            return;
    }
    for (const QPointer<TPanel>& panel : std::as_const(entering)) {
        if (!panel || panel->m_inside || !panel->contains(now))
            continue;
        panel->m_inside = true;
        if (panel->m_inExit)
            continue; // the exit handler put the focus back into the panel: the user stays here
        panel->runHandler(true);
        if (QApplication::focusWidget() != now)
            return;
    }
}
