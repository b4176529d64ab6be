#include "forms/Form.h"

#include "forms/Accessibility.h"
#include "runtime/Application.h"
#include "runtime/HandlerBoundary.h"
#include "runtime/Interaction.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

TForm::TForm(TFormStyle style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
{
    Fw::InstallAccessibility();
    if (style == TFormStyle::fsDialog)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

TForm::~TForm() = default;

void TForm::Create()
{
    FormCreate(this);
}

void TForm::SetDesignBounds(int left, int top, int width, int height)
{
    m_designBounds = QRect(left, top, width, height);
    resize(width, height);
}

void TForm::FormCreate(QObject*) {}

void TForm::FormClose(QObject*, TCloseAction&) {}

void TForm::FormActivate(QObject*) {}

void TForm::ensureMdiWindow()
{
    if (m_mdiWindow)
        return;
    TApplication* application = TApplication::instance();
    QMdiArea* area = application ? application->MdiArea() : nullptr;
    if (!area)
        return;
    m_mdiWindow = area->addSubWindow(this);
    m_mdiWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_mdiWindow->setWindowTitle(windowTitle());
    m_mdiWindow->setGeometry(m_designBounds.isValid() ? m_designBounds : QRect(QPoint(0, 0), size()));
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (window && window == m_mdiWindow)
            activate();
    });
}

void TForm::Show()
{
    if (m_style != TFormStyle::fsMDIChild) {
        show();
        raise();
        activateWindow();
        return;
    }
    ensureMdiWindow();
    if (!m_mdiWindow) {
        show();
        return;
    }
    QMdiArea* area = m_mdiWindow->mdiArea();
    const bool wasActive = area->activeSubWindow() == m_mdiWindow;
    // Showing a new subwindow may activate it, which runs FormActivate through the area's signal.
    m_mdiWindow->show();
    show();
    m_mdiWindow->raise();
    if (area->activeSubWindow() != m_mdiWindow)
        area->setActiveSubWindow(m_mdiWindow);
    else if (wasActive)
        activate(); // shown again while active: the area signals nothing, the form is activated anew
}

void TForm::ShowModal()
{
    // Modal whoever runs it, so that it says so to a screen reader too.
    setWindowModality(Qt::ApplicationModal);
    TInteraction::current().execModal(this);
}

void TForm::Close()
{
    if (m_mdiWindow)
        m_mdiWindow->close();
    else
        close();
}

void TForm::SetWindowState(TWindowState state)
{
    if (!m_mdiWindow) {
        setWindowState(state == TWindowState::wsMinimized ? Qt::WindowMinimized
                       : state == TWindowState::wsMaximized ? Qt::WindowMaximized
                                                            : Qt::WindowNoState);
        return;
    }
    switch (state) {
    case TWindowState::wsNormal: m_mdiWindow->showNormal(); break;
    case TWindowState::wsMinimized: m_mdiWindow->showMinimized(); break;
    case TWindowState::wsMaximized: m_mdiWindow->showMaximized(); break;
    }
}

TWindowState TForm::WindowState() const
{
    const Qt::WindowStates states = m_mdiWindow ? m_mdiWindow->windowState() : windowState();
    if (states & Qt::WindowMinimized)
        return TWindowState::wsMinimized;
    if (states & Qt::WindowMaximized)
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

void TForm::activate()
{
    Fw::runHandler([this] { FormActivate(this); });
}

void TForm::closeEvent(QCloseEvent* event)
{
    TCloseAction action = m_style == TFormStyle::fsMDIChild ? TCloseAction::caMinimize : TCloseAction::caHide;
    if (!Fw::runHandler([&] { FormClose(this, action); }))
        action = TCloseAction::caNone;
    switch (action) {
    case TCloseAction::caNone:
        event->ignore();
        return;
    case TCloseAction::caHide:
        event->accept();
        return;
    case TCloseAction::caMinimize:
        event->ignore();
        SetWindowState(TWindowState::wsMinimized);
        return;
    case TCloseAction::caFree:
        event->accept();
        if (!m_mdiWindow)
            deleteLater();
        // An MDI child's window deletes itself, and this form with it, once the close is accepted.
        return;
    }
}

QWidget* TForm::FirstControl() const
{
    // The focus chain is the tab order; the first control of the form that the Tab key would
    // reach is where the user starts.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A form shown for the first time starts in its first control, so that the first keystrokes
    // reach it; later shows keep the control the user left.
    if (!m_shownBefore && !event->spontaneous()) {
        m_shownBefore = true;
        if (QWidget* first = FirstControl())
            first->setFocus(Qt::TabFocusReason);
    }
    // A dialog is activated as it is shown; MDI children are activated by their MDI area.
    if (m_style == TFormStyle::fsDialog && !event->spontaneous())
        activate();
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && HelpContext != 0) {
        if (TApplication* application = TApplication::instance())
            application->ShowHelp(HelpContext);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
