#include "HelpViewer.h"

#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

HelpViewer::HelpViewer(QWidget* parent)
    : QTextBrowser(parent)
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
    if (QFileInfo::exists(QStringLiteral(":/help/") + name))
        return QUrl(QStringLiteral("qrc:/help/") + name);
    return QUrl(QStringLiteral("qrc:/help/index.html"));
}

void HelpViewer::showContext(int context)
{
    setSource(pageFor(context));
    show();
    raise();
    activateWindow();
}
