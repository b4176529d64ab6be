#include "Screenshot.h"

#include "CommandLine.h"
#include "MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>

namespace {

void settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

QString tr(const char* text)
{
    return QCoreApplication::translate("Screenshot", text);
}

/// Sets the period in the filter dialog: a quick choice's button, or the two days typed.
void choosePeriod(QWidget* dialog, const QString& period)
{
    const struct {
        const char* name;
        const char* button;
    } quick[] = {{"hoje", "btnHoje"}, {"7dias", "btnUltimos7"}, {"mes", "btnEsteMes"}};
    for (const auto& choice : quick) {
        if (period == QLatin1String(choice.name)) {
            if (auto* button = dialog->findChild<QAbstractButton*>(QLatin1String(choice.button)))
                button->click();
            return;
        }
    }
    const QStringList days = period.split(QLatin1Char(':'));
    const char* edits[] = {"dtpInicial", "dtpFinal"};
    for (int k = 0; k < 2; ++k) {
        QWidget* date = dialog->findChild<QWidget*>(QLatin1String(edits[k]));
        auto* edit = date ? date->findChild<QLineEdit*>(QStringLiteral("edit")) : nullptr;
        if (edit)
            edit->setText(QDate::fromString(days.value(k), Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy")));
    }
}

/// Ticks the situations in the filter dialog (all of them for an empty set), sets the period
/// and confirms it. The dialog is modal: this runs from its own event loop, as soon as it shows.
QString applyFilter(QMdiSubWindow* sub, QString situations, const QString& period)
{
    if (situations.isEmpty())
        situations = QStringLiteral("PFC");
    auto* filterButton = sub->findChild<QAbstractButton*>(QStringLiteral("sbtFiltro"));
    if (!filterButton || !filterButton->isEnabled())
        return tr("O filtro não está disponível: informe uma filial com --branch.");
    bool confirmed = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible())
            return;
        const struct {
            const char* box;
            QChar code;
        } boxes[] = {{"chbPendente", u'P'}, {"chbConcluido", u'F'}, {"chbCancelado", u'C'}};
        for (const auto& entry : boxes) {
            if (auto* box = dialog->findChild<QCheckBox*>(QLatin1String(entry.box)))
                box->setChecked(situations.contains(entry.code));
        }
        if (!period.isEmpty())
            choosePeriod(dialog, period);
        poll.stop();
        if (auto* confirm = dialog->findChild<QAbstractButton*>(QStringLiteral("sbtConfirma"))) {
            confirmed = true;
            confirm->click();
        }
    });
    poll.start();
    filterButton->click();
    poll.stop();
    settle();
    return confirmed ? QString() : tr("O diálogo do filtro não abriu.");
}

/// Presses and releases the mouse on a column's title, as a click of the user.
void clickTitle(QHeaderView* header, int section)
{
    const QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(centre), header->viewport()->mapToGlobal(QPointF(centre)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &event);
    }
    settle();
}

QString sortGrid(QMdiSubWindow* sub, int pageIndex, const QString& sort)
{
    static const char* grids[] = {"dbgPadrao", "dbgItens", "dbgReceb"};
    auto* grid = sub->findChild<QTableView*>(QLatin1String(grids[pageIndex]));
    if (!grid)
        return tr("A página não tem grade.");
    const bool descending = sort.startsWith(QLatin1Char('-'));
    const QString title = descending ? sort.mid(1) : sort;
    QHeaderView* header = grid->horizontalHeader();
    for (int section = 0; section < header->count(); ++section) {
        if (grid->model()->headerData(section, Qt::Horizontal).toString().compare(title, Qt::CaseInsensitive) != 0)
            continue;
        grid->scrollTo(grid->model()->index(0, section));
        clickTitle(header, section);
        if (descending)
            clickTitle(header, section);
        grid->scrollTo(grid->currentIndex()); // the current record, wherever the sort put it
        settle();
        return QString();
    }
    return tr("A grade não tem a coluna \"%1\".").arg(title);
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

QString takeScreenshot(MainWindow* window, const QString& file, const HostOptions& options)
{
    waitUntilActive(window);
    window->openConsultaDelivery();
    settle();
    QMdiSubWindow* sub = window->mdiArea()->activeSubWindow();
    if (!sub)
        return tr("A Consulta Delivery não abriu.");
    sub->showMaximized();
    settle();
    if (!options.branch.isEmpty()) {
        auto* edit = sub->findChild<QLineEdit*>(QStringLiteral("medCdFilial"));
        auto* grid = sub->findChild<QTableView*>(QStringLiteral("dbgPadrao"));
        if (!edit || !grid)
            return tr("A tela não tem o campo da filial.");
        edit->setFocus();
        settle();
        edit->setText(options.branch);
        grid->setFocus(); // leaving the branch panel loads the branch's orders
        settle();
        grid->selectRow(0);
    }
    if (!options.filter.isEmpty() || !options.period.isEmpty()) {
        const QString problem = applyFilter(sub, options.filter, options.period);
        if (!problem.isEmpty())
            return problem;
    }
    const QString& page = options.page;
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
    if (!options.sort.isEmpty()) {
        const QString problem = sortGrid(sub, index, options.sort);
        if (!problem.isEmpty())
            return problem;
    }
    if (!window->grab().save(file, "PNG"))
        return tr("Não foi possível gravar %1.").arg(file);
    return QString();
}
