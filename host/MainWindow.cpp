/*
 * Builds the main window around an MDI area and ties its menus to a package loader, the
 * application object and a help viewer. The package is loaded at the first query rather than at
 * start, and the viewer is created at the first help request. Teardown has a fixed order: the
 * screens, then the application object, then the loader with the remaining members.
 */
#include "MainWindow.h"

#include "runtime/Application.h"
#include "runtime/HandlerBoundary.h"
#include "HelpViewer.h"
#include "PackageLoader.h"
#include "Settings.h"
#include "platform/SharedLibrary.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>

namespace {

QString deliveryPackageName()
{
    return Platform::sharedLibraryFileName(QStringLiteral("PKG_Pdx47200"));
}

} // namespace

MainWindow::MainWindow()
    : m_mdiArea(new QMdiArea(this))
    , m_delivery(std::make_unique<PackageLoader>(deliveryPackageName()))
{
    setObjectName(QStringLiteral("Retaguarda"));
    setWindowTitle(QStringLiteral("Retaguarda"));
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdiArea);
    m_application = std::make_unique<TApplication>(this, m_mdiArea);
    m_application->Title = QStringLiteral("Retaguarda");
    // The QPointer turns null if the viewer is destroyed, so the next request builds a new one
    // instead of using a dead pointer.
    m_application->OnHelp = [this](int context) {
        if (!m_help)
            m_help = new HelpViewer(this);
        m_help->showContext(context);
    };

    QMenu* queries = menuBar()->addMenu(tr("&Consultas"));
    queries->setObjectName(QStringLiteral("mnuConsultas"));
    QAction* delivery = queries->addAction(QStringLiteral("Consulta Delivery"));
    delivery->setObjectName(QStringLiteral("actConsultaDelivery"));
    // Opening throws when the package cannot be loaded, hence the guarded slot.
    connect(delivery, &QAction::triggered, this, Fw::guarded([this](bool) { openConsultaDelivery(); }));
    queries->addSeparator();
    QAction* quit = queries->addAction(tr("&Sair"));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* help = menuBar()->addMenu(tr("A&juda"));
    QAction* index = help->addAction(tr("&Índice"));
    connect(index, &QAction::triggered, this, [this] { m_application->ShowHelp(0); });
    resize(1024, 700);
}

MainWindow::~MainWindow()
{
    // The package's forms go before the application object that owns them.
    m_mdiArea->closeAllSubWindows();
    // Closing the MDI subwindows does not reach top-level windows parented directly to this one.
    // The list is a copy, so deleting children while looping is fine; the help viewer is left to
    // Qt's parent ownership.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow() && child != m_help)
            delete child;
    }
    m_application.reset();
}

void MainWindow::rememberPlace()
{
    // Set even when no place is kept yet, so that the first close stores one.
    m_remembersPlace = true;
    // Qt puts a window whose kept place lies off every screen now back on one.
    const QByteArray kept = TSettings::hostWindowGeometry();
    if (!kept.isEmpty())
        restoreGeometry(kept);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_remembersPlace)
        TSettings::setHostWindowGeometry(saveGeometry());
    QMainWindow::closeEvent(event);
}

void MainWindow::openConsultaDelivery()
{
    m_delivery->callIniProc();
}
