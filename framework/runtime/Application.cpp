/*
 * Keeps one application object and one screen cursor in the current TContext; the constructor
 * registers the object there and the destructor takes it out.
 */
#include "runtime/Application.h"

#include "runtime/Context.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QWidget>

namespace {

TApplication*& current()
{
    return TContext::current().application;
}

TCursor& cursorState()
{
    return TContext::current().screenCursor;
}

} // namespace

TApplication::TApplication(QMainWindow* mainForm, QMdiArea* mdiArea)
    : m_mainForm(mainForm)
    , m_mdiArea(mdiArea)
{
    current() = this;
}

TApplication::~TApplication()
{
    // A later application may have taken the place; its entry must stay.
    if (current() == this)
        current() = nullptr;
}

TApplication* TApplication::instance()
{
    return current();
}

void TApplication::ShowHelp(int context)
{
    if (OnHelp)
        OnHelp(context);
}

void SetScreenCursor(TCursor cursor)
{
    // Qt stacks override cursors, so a repeated value must not push or pop a second time.
    if (cursor == cursorState())
        return;
    cursorState() = cursor;
    if (cursor == crHourGlass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

TCursor ScreenCursor()
{
    return cursorState();
}
