// The first start of a demo size shows on screen how far the making of its data is: the count
// of orders made and about how long is left, from the first step to the last. The server is
// held still (SIGSTOP) at a step while the window is read, so the test never races it.

#include "DemoEnvironment.h"
#include "DemoProgressWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

/// Share of the window's pixels that the display shows as the window draws them.
double drawnOnScreen(QWidget& window)
{
    const QImage own = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = window.mapToGlobal(QPoint(0, 0));
    const QImage shown =
        window.screen()->grabWindow(0, at.x(), at.y(), own.width(), own.height()).toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != own.size())
        return 0;
    qint64 same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            same += own.pixel(x, y) == shown.pixel(x, y) ? 1 : 0;
    return double(same) / (double(own.width()) * own.height());
}

} // namespace

class DemoProgressTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartShowsTheCountAndTheTimeLeft();
    void timeLeftFollowsThePace_data();
    void timeLeftFollowsThePace();
};

void DemoProgressTest::firstStartShowsTheCountAndTheTimeLeft()
{
    QTemporaryDir dir;
    // 20,000 orders: a step is a hundredth of them, 200 orders.
    constexpr int orders = 20000;
    DemoEnvironment demo(dir.path(), orders);
    DemoProgressWindow window;
    QList<qint64> counts;
    bool read = false;
    bool shownFirst = false;
    demo.OnCreation = [&](const DemoEnvironment::Creation& step) {
        window.follow(step);
        if (step.done)
            return;
        counts.append(step.made);
        if (step.made == 0) {
            shownFirst = window.isVisible();
            return;
        }
        if (read || step.made >= step.total)
            return;
        read = true;
        // Held still at this step while the screen is read.
        ::kill(pid_t(demo.serverPid()), SIGSTOP);
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // On the display as the window draws itself, count and time included.
            if (QGuiApplication::platformName() == QLatin1String("xcb"))
                QTRY_VERIFY2(drawnOnScreen(window) > 0.95, qPrintable(QString::number(drawnOnScreen(window))));
            static const QRegularExpression count(QStringLiteral("^\\d{1,3}(\\.\\d{3})* de 20\\.000 pedidos$"));
            QVERIFY2(count.match(window.lblQuantidade->text()).hasMatch(), qPrintable(window.lblQuantidade->text()));
            QVERIFY(window.lblQuantidade->text() != QStringLiteral("0 de 20.000 pedidos"));
            static const QRegularExpression left(QStringLiteral("^(Faltam cerca de \\d+(\\.\\d{3})* s\\.|Falta menos de 1 s\\.)$"));
            QVERIFY2(left.match(window.lblTempo->text()).hasMatch(), qPrintable(window.lblTempo->text()));
            QVERIFY(window.pgbPedidos->value() > 0);
            QVERIFY(window.pgbPedidos->value() < orders);
            QCOMPARE(window.pgbPedidos->maximum(), orders);
            QVERIFY(window.lblQuantidade->isVisible());
        }();
        ::kill(pid_t(demo.serverPid()), SIGCONT);
    };
    const QString problem = demo.start();
    ::kill(pid_t(demo.serverPid()), SIGCONT);
    QCOMPARE(problem, QString());
    QVERIFY(demo.serverPort() > 0);
    QVERIFY(shownFirst); // on screen as the making begins, before any count
    QVERIFY(read);
    QCOMPARE(counts.first(), 0);
    QCOMPARE(counts.last(), qint64(orders));
    QVERIFY2(counts.size() > 3, "the count moves in steps"); // the pipe may bring several steps at once
    QVERIFY(std::is_sorted(counts.begin(), counts.end()));
    // Once the data are ready the window is gone.
    QVERIFY(!window.isVisible());

    // The next start of the same size makes nothing: no window.
    DemoEnvironment again(dir.path(), orders);
    bool told = false;
    again.OnCreation = [&](const DemoEnvironment::Creation&) { told = true; };
    QCOMPARE(again.start(), QString());
    QVERIFY(!told);
}

void DemoProgressTest::timeLeftFollowsThePace_data()
{
    QTest::addColumn<qint64>("made");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("before the first orders: the usual pace") << qint64(0) << qint64(300) << "Faltam cerca de 8 s.";
    QTest::newRow("a quarter in 2 s") << qint64(25000) << qint64(2000) << "Faltam cerca de 6 s.";
    QTest::newRow("four fifths in 8 s") << qint64(80000) << qint64(8000) << "Faltam cerca de 2 s.";
    QTest::newRow("less than a second") << qint64(99900) << qint64(8000) << "Falta menos de 1 s.";
    QTest::newRow("all made, the file still closing") << qint64(100000) << qint64(8000) << "Concluindo...";
}

void DemoProgressTest::timeLeftFollowsThePace()
{
    QFETCH(qint64, made);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(DemoProgressWindow::timeLeftText(made, 100000, elapsedMs), text);
    QCOMPARE(DemoProgressWindow::countText(12300, 100000), QStringLiteral("12.300 de 100.000 pedidos"));
}

QTEST_MAIN(DemoProgressTest)
#include "tst_demo_progress.moc"
