#include "HelpViewer.h"

#include "HostFiles.h"
#include "Settings.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QScreen>
#include <QFileInfo>
#include <QUrl>

HelpViewer::HelpViewer(QWidget* parent)
    : QTextBrowser(parent)
    , m_home(parent)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowFlag(Qt::Window);
    setWindowTitle(tr("Ajuda da Retaguarda"));
    setOpenLinks(true);
    resize(640, 480);
}

QUrl HelpViewer::pageFor(int context)
{
    const QString name = QStringLiteral("%1.html").arg(context);
    const QString folder = TSettings::helpFolder();
    if (!folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(name)))
        return QUrl::fromLocalFile(QDir(folder).filePath(name));
    // The pages installed with the program, then the ones built into it (the same pages).
    const QString installed = HostFiles::helpFolder();
    if (!installed.isEmpty() && QFileInfo::exists(QDir(installed).filePath(name)))
        return QUrl::fromLocalFile(QDir(installed).filePath(name));
    if (QFileInfo::exists(QStringLiteral(":/help/") + name))
        return QUrl(QStringLiteral("qrc:/help/") + name);
    return QUrl(QStringLiteral("qrc:/help/index.html"));
}

void HelpViewer::showContext(int context)
{
    // A modal dialog blocks every window but its own: the help window belongs to the dialog
    // while one is open, so it opens in front of it and takes the keyboard and the mouse;
    // otherwise it belongs to the main window.
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* owner = modal && modal != this ? modal : m_home.data();
    if (parentWidget() != owner)
        setParent(owner, windowFlags() | Qt::Window);
    if (owner != m_home && owner != m_lentTo) {
        if (m_lentTo)
            m_lentTo->removeEventFilter(this);
        m_lentTo = owner;
        owner->installEventFilter(this);
    }
    setSource(pageFor(context));
    show();
    // Inside the available area of the screen it opens on (no part under a panel or past an edge).
    const QScreen* where = owner ? owner->screen() : screen();
    if (where) {
        const QRect area = where->availableGeometry();
        const QRect frame = frameGeometry();
        // The window manager's frame may not be known yet at the first show: leave it room.
        const QSize decoration = (frame.size() - size()).expandedTo(QSize(16, 48));
        resize(size().boundedTo(area.size() - decoration));
        QRect placed(frame.topLeft(), size() + decoration);
        if (placed.right() > area.right())
            placed.moveRight(area.right());
        if (placed.bottom() > area.bottom())
            placed.moveBottom(area.bottom());
        placed.moveLeft(std::max(placed.left(), area.left()));
        placed.moveTop(std::max(placed.top(), area.top()));
        move(placed.topLeft());
    }
    raise();
    activateWindow();
}

bool HelpViewer::eventFilter(QObject* watched, QEvent* event)
{
    // A dialog closes by hiding itself (a spontaneous hide is the window manager minimising it,
    // and the dialog is still there).
    if (watched == m_lentTo && event->type() == QEvent::Hide && !event->spontaneous())
        returnHome();
    return QTextBrowser::eventFilter(watched, event);
}

void HelpViewer::returnHome()
{
    m_lentTo->removeEventFilter(this);
    m_lentTo = nullptr;
    // Still open, the page stays where the user was reading it.
    const bool open = isVisible();
    const QPoint at = pos();
    setParent(m_home, windowFlags() | Qt::Window);
    move(at);
    if (open)
        show();
}

void HelpViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}
