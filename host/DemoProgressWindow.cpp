#include "DemoProgressWindow.h"

#include "runtime/StatusLine.h"
#include "runtime/Showavi.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("DemoProgressWindow", source);
}

QLocale brazil()
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

} // namespace

DemoProgressWindow::DemoProgressWindow()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    // No close button: the host cannot go on without its data, and stops with Ctrl+C as before.
    setObjectName(QStringLiteral("frmCriandoDemonstracao"));
    setWindowTitle(text("Dados de demonstração"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QLabel(text("Criando os dados de demonstração, só nesta primeira vez."), this);
    heading->setObjectName(QStringLiteral("lblCriando"));
    pgbPedidos = new QProgressBar(this);
    pgbPedidos->setObjectName(QStringLiteral("pgbPedidos"));
    pgbPedidos->setTextVisible(false);
    pgbPedidos->setMinimumWidth(360);
    lblQuantidade = new QLabel(this);
    lblQuantidade->setObjectName(QStringLiteral("lblQuantidade"));
    lblTempo = new QLabel(this);
    lblTempo->setObjectName(QStringLiteral("lblTempo"));
    layout->addWidget(heading);
    layout->addWidget(pgbPedidos);
    layout->addWidget(lblQuantidade);
    layout->addWidget(lblTempo);
    // A screen reader announces the count and the time as they change.
    Fw::MakeStatusLine(lblQuantidade, nullptr);
    Fw::MakeStatusLine(lblTempo, nullptr);
}

QString DemoProgressWindow::countText(qint64 made, qint64 total)
{
    return text("%1 de %2 pedidos").arg(brazil().toString(made), brazil().toString(total));
}

QString DemoProgressWindow::timeLeftText(qint64 made, qint64 total, qint64 elapsedMs)
{
    if (made >= total && total > 0)
        return text("Concluindo...");
    if (made <= 0) {
        // Some 8 s per 100,000 orders here, until the pace is known.
        return text("Faltam cerca de %1 s.").arg(std::max<qint64>(1, total * 8 / 100000));
    }
    const qint64 leftMs = elapsedMs * (total - made) / made;
    if (leftMs < 1000)
        return text("Falta menos de 1 s.");
    return text("Faltam cerca de %1 s.").arg(brazil().toString((leftMs + 999) / 1000));
}

void DemoProgressWindow::follow(const DemoEnvironment::Creation& step)
{
    if (step.done) {
        hide();
        return;
    }
    pgbPedidos->setRange(0, int(std::min<qint64>(step.total, 10'000'000)));
    pgbPedidos->setValue(int(std::min(step.made, step.total)));
    Fw::ShowStatus(lblQuantidade, countText(step.made, step.total));
    Fw::ShowStatus(lblTempo, timeLeftText(step.made, step.total, step.elapsedMs));
    if (!isVisible()) {
        adjustSize();
        // In the middle of the screen, where the main window will stand.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
        raise();
    }
    // The host's start waits on the server between steps: drawn now, and sent to the display.
    repaint();
    SendPaintedToDisplay();
}
