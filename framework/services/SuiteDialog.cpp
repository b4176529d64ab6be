/*
 * Picks a help context number once, at set-up, and binds it to an F1 shortcut that the dialog
 * owns.
 */
#include "services/SuiteDialog.h"

#include "runtime/Application.h"

#include <QApplication>
#include <QDialog>
#include <QShortcut>

namespace {

int helpContextFrom(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        // An unset or non-numeric property converts to 0, so the search moves on to the parent.
        if (const int context = w->property("HelpContext").toInt())
            return context;
    }
    return 0;
}

} // namespace

void SetUpSuiteDialog(QDialog* dialog)
{
    // Read now, so focus moving into the dialog later does not change the page.
    int context = helpContextFrom(QApplication::focusWidget());
    if (!context)
        context = helpContextFrom(dialog->parentWidget());
    SetUpSuiteDialog(dialog, context);
}

void SetUpSuiteDialog(QDialog* dialog, int context)
{
    // Replaces all earlier flags and hides a visible widget, so this must run before the dialog is
    // shown.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    help->setContext(Qt::WindowShortcut);
    QObject::connect(help, &QShortcut::activated, dialog, [context] {
        TApplication* application = TApplication::instance();
        // With context 0, F1 does nothing.
        if (application && context)
            application->ShowHelp(context);
    });
}
