#include "Screenshot.h"

#include "MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QThread>

namespace {

void settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// On a desktop the window manager activates the main window some time after it is shown; the
// focus moves that follow only reach the screen's controls once it is active.
void waitUntilActive(QWidget* window)
{
    for (int i = 0; i < 250 && !window->isActiveWindow(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

} // namespace

QString takeScreenshot(MainWindow* window, const QString& file, const QString& branch, const QString& page)
{
    waitUntilActive(window);
    window->openConsultaDelivery();
    settle();
    QMdiSubWindow* sub = window->mdiArea()->activeSubWindow();
    if (!sub)
        return QCoreApplication::translate("Screenshot", "A Consulta Delivery não abriu.");
    sub->showMaximized();
    settle();
    if (!branch.isEmpty()) {
        auto* edit = sub->findChild<QLineEdit*>(QStringLiteral("medCdFilial"));
        auto* grid = sub->findChild<QTableView*>(QStringLiteral("dbgPadrao"));
        if (!edit || !grid)
            return QCoreApplication::translate("Screenshot", "A tela não tem o campo da filial.");
        edit->setFocus();
        settle();
        edit->setText(branch);
        grid->setFocus(); // leaving the branch panel loads the branch's orders
        settle();
        grid->selectRow(0);
    }
    const int index = page == QLatin1String("itens") ? 1 : page == QLatin1String("recebimentos") ? 2 : 0;
    if (index > 0) {
        if (auto* pages = sub->findChild<QTabWidget*>(QStringLiteral("pgcPadrao"))) {
            // As a user picking a tab: the focus is on the page control as the page changes.
            pages->tabBar()->setFocus(Qt::MouseFocusReason);
            settle();
            pages->setCurrentIndex(index);
        }
        settle();
    }
    if (!window->grab().save(file, "PNG"))
        return QCoreApplication::translate("Screenshot", "Não foi possível gravar %1.").arg(file);
    return QString();
}
