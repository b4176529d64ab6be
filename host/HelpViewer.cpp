#include "HelpViewer.h"

#include "HostFiles.h"
#include "Settings.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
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
    const bool wasOpen = isVisible();
    QWidget* explained = modal && modal != this ? modal : explainedScreen();
    // Placed before it is mapped as well as after: a window manager places a new window by its
    // own rule unless it comes with a position, and a busy one may do so after a move asked for
    // just after the map.
    if (!wasOpen)
        setGeometry(placement(explained, true));
    show();
    setGeometry(placement(explained, !wasOpen));
    raise();
    activateWindow();
}

QRect HelpViewer::placement(const QWidget* explained, bool besideIt)
{
    // Beside what it explains (the dialog, else the screen in front in the host), inside the
    // available area of the screen it opens on: no part under a panel or past an edge.
    const QScreen* where = explained ? explained->screen() : screen();
    if (!where)
        return geometry();
    const QRect area = where->availableGeometry();
    const QRect frame = frameGeometry();
    // The window manager's frame may not be known yet at the first show: leave it room.
    const QSize decoration = (frame.size() - size()).expandedTo(QSize(16, 48));
    resize(size().boundedTo(area.size() - decoration));
    QRect placed(frame.topLeft(), size() + decoration);
    // An open help window stays where the user put it.
    if (explained && besideIt) {
        const QRect beside = explained->isWindow() ? explained->frameGeometry()
                                                   : QRect(explained->mapToGlobal(QPoint(0, 0)), explained->size());
        const int gap = 8;
        placed.moveTop(beside.top());
        const int rightRoom = area.right() - beside.right() - gap;
        const int leftRoom = beside.left() - gap - area.left();
        // Narrower where that keeps it beside, down to a readable width.
        const int readable = 360;
        if (placed.width() > std::max(rightRoom, leftRoom) && std::max(rightRoom, leftRoom) >= readable) {
            const int narrower = std::max(rightRoom, leftRoom);
            resize(size() - QSize(placed.width() - narrower, 0));
            placed.setWidth(narrower);
        }
        if (placed.width() <= rightRoom)
            placed.moveLeft(beside.right() + gap);
        else if (placed.width() <= leftRoom)
            placed.moveRight(beside.left() - gap);
        else
            placed.moveRight(area.right()); // no room beside it: over its right side
    }
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    // Placed by its inside, which Qt sets the same before and after the window manager has
    // framed it: the frame around the inside as this window's, or as the explained one's
    // until this one has its own.
    const QWidget* framed = frameGeometry() != geometry() || !explained ? this : explained->window();
    QPoint inset = framed->geometry().topLeft() - framed->frameGeometry().topLeft();
    if (inset.isNull())
        inset = QPoint(decoration.width() / 2, decoration.height() - decoration.width() / 2);
    return QRect(placed.topLeft() + inset, size());
}

QWidget* HelpViewer::explainedScreen() const
{
    if (!m_home)
        return nullptr;
    if (const auto* area = m_home->findChild<QMdiArea*>(); area && area->activeSubWindow())
        return area->activeSubWindow();
    return m_home;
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
