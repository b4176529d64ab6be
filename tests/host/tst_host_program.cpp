// The host's command line and its demo: the private application server lives exactly as long
// as the host, also when the host is killed.

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Starts the host program as a separate process and judges it from outside: by its exit code and
// output, the files and pictures it leaves, the TCP port of its demo server and, on an xcb
// desktop, what xdotool and xprop report of its windows. Each test that runs the demo gives it a
// fresh temporary folder, so nothing passes from one test to another, while two of them start the
// host again on the same folder to see what was kept. A start can include the making of the demo
// data, so the tests poll or wait with long limits before they look.
class HostProgramTest : public QObject {
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void demoServerEndsWithTheHost_data();
    void demoServerEndsWithTheHost();
    void demoServerStopsCleanlyWhenTheHostEnds();
    void screenshotShowsTheScreen();
    void windowTitlesCarryOnlyTheirOwnCaption();
    void mainWindowComesBackWhereTheUserLeftIt();
    void windowsShowTheProductIcon();
    void screenshotFiltersAndSortsFirst_data();
    void screenshotFiltersAndSortsFirst();
    void demoOfAGivenSize();

private:
    static bool listening(int port);
};

// A completed TCP connection is the proof that a server listens; a refusal, or half a second
// without an answer, counts as not listening. The socket closes as it leaves scope, so a check
// holds no connection open.
bool HostProgramTest::listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(500);
}

// Every rejected command line is expected to end with 2, and the message must quote the offending
// text as typed, as in --bogus=3 with its value.
void HostProgramTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Uso: retaguarda";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "Opção desconhecida: --bogus";
    QTest::newRow("missing value") << QStringList{"--settings"} << 2 << "A opção --settings precisa de um valor.";
    QTest::newRow("unknown option with a value") << QStringList{"--bogus=3"} << 2 << "Opção desconhecida: --bogus=3";
    // With --demo accepted first, the stray word must still stop the host before it settles down
    // to run.
    QTest::newRow("a word that is no option") << QStringList{"--demo", "extra"} << 2 << "Opção desconhecida: extra";
    QTest::newRow("end of options") << QStringList{"--"} << 2 << "Opção desconhecida: --";
    QTest::newRow("value on a switch") << QStringList{"--demo=sim"} << 2 << "A opção --demo não aceita valor.";
    QTest::newRow("unknown page") << QStringList{"--page", "x"} << 2 << "Página desconhecida: x";
    // This row and the next give the value in both spellings, as the next argument and after an
    // equals sign, and expect the same message with the value in quotes.
    QTest::newRow("demo size not a number") << QStringList{"--demo", "--demo-orders", "muitos"} << 2
                                            << "A opção --demo-orders espera um número de 0 a 10000000; veio \"muitos\".";
    QTest::newRow("demo size below zero") << QStringList{"--demo", "--demo-orders=-5"} << 2
                                          << "A opção --demo-orders espera um número de 0 a 10000000; veio \"-5\".";
    // P alone would be a known situation; the X beside it makes the whole value fail, and the
    // message names all of PX.
    QTest::newRow("unknown situation") << QStringList{"--filter", "PX"} << 2
                                       << "Filtro desconhecido: PX (use as situações P, F e C, como PF).";
    QTest::newRow("unknown period") << QStringList{"--period", "ontem"} << 2
                                    << "Período desconhecido: ontem (use hoje, 7dias, mes ou DE:ATE, como 2026-12-01:2026-12-18).";
    // One open end is accepted, as 2026-01-01: shows in the screenshot rows; with both ends empty
    // there is no day left to filter by.
    QTest::newRow("period without a day") << QStringList{"--period", ":"} << 2 << "Período desconhecido: :";
    // 50 lies inside the allowed range, so the row fails for the absence of --demo alone.
    QTest::newRow("demo size without demo") << QStringList{"--demo-orders", "50"} << 2
                                            << "A opção --demo-orders só vale com --demo.";
}

void HostProgramTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QProcess host;
    host.start(QStringLiteral(HOST_BIN), arguments);
    // A host that took a bad command line and opened its window would not end by itself, so this
    // wait fails in that case as well.
    QVERIFY(host.waitForFinished(20000));
    QCOMPARE(host.exitCode(), exitCode);
    // The rows don't say which of the two streams carries a message, so both are searched. The
    // bytes are read as UTF-8 because the expected texts have accents.
    const QString output = QString::fromUtf8(host.readAllStandardOutput() + host.readAllStandardError());
    QVERIFY2(output.contains(says), qPrintable(output));
}

void HostProgramTest::demoServerEndsWithTheHost_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("host closes") << false;
    QTest::newRow("host killed") << true;
}

void HostProgramTest::demoServerEndsWithTheHost()
{
    QFETCH(bool, killed);
    QTemporaryDir dir;
    QProcess host;
    host.start(QStringLiteral(HOST_BIN), {QStringLiteral("--demo"), QStringLiteral("--demo-dir"), dir.path()});
    QVERIFY(host.waitForStarted(10000));
    static const QRegularExpression ready(QStringLiteral("servidor de aplicação em 127.0.0.1:(\\d+)"));
    QByteArray output;
    int port = 0;
    QElapsedTimer timer;
    timer.start();
    // The loop ends at the first of three events: the port is known, a minute has passed, or the
    // host has ended. The last saves the full wait when the host fails at once.
    while (port == 0 && timer.elapsed() < 60000 && host.state() == QProcess::Running) {
        host.waitForReadyRead(200);
        // The output is gathered and searched whole each time, since a read can end in the middle
        // of the line, or even between the two bytes of an accented letter.
        output += host.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch())
            port = match.captured(1).toInt();
    }
    QVERIFY2(port > 0, output.constData());
    // Without this check a port that never answered would satisfy the last line of the test.
    QVERIFY(listening(port));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("local.sqlite"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("retaguarda.ini"))));
    // SIGKILL cannot be caught, so in this row the host runs no closing code of its own and the
    // server must end without being asked by it.
    if (killed)
        ::kill(pid_t(host.processId()), SIGKILL);
    else
        host.terminate();
    QVERIFY(host.waitForFinished(10000));
    // The server may outlast the host by a moment, so the port is tried again for up to ten
    // seconds until it refuses.
    QTRY_VERIFY_WITH_TIMEOUT(!listening(port), 10000);
}

// A host that ends normally asks its server to stop through the server's standard input (no
// signal: a console program on Windows would ignore it) and waits for the clean stop.
void HostProgramTest::demoServerStopsCleanlyWhenTheHostEnds()
{
    QTemporaryDir dir;
    QProcess host;
    // The picture ends the host the normal way, as closing its window does.
    host.start(QStringLiteral(HOST_BIN), {QStringLiteral("--demo"), QStringLiteral("--demo-dir"), dir.path(),
                                          QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("shot.png"))});
    QVERIFY(host.waitForFinished(120000));
    QCOMPARE(host.exitCode(), 0);
    // The server's messages come out on the host's error output.
    const QString log = QString::fromUtf8(host.readAllStandardError());
    // The first message shows that the server saw its input close, the second that it went on to
    // its own ending; a server killed outright could print neither.
    QVERIFY2(log.contains(QStringLiteral("entrada padrão fechada")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("encerrado:")), qPrintable(log));
}

void HostProgramTest::screenshotShowsTheScreen()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("shot.png"));
    QProcess host;
    host.start(QStringLiteral(HOST_BIN), {QStringLiteral("--demo"), QStringLiteral("--demo-dir"), dir.path(),
                                          QStringLiteral("--screenshot"), picture, QStringLiteral("--branch"),
                                          QStringLiteral("2"), QStringLiteral("--page"), QStringLiteral("recebimentos")});
    QVERIFY(host.waitForFinished(120000));
    QCOMPARE(host.exitCode(), 0);
    // QImage stays null when the file is missing or cannot be decoded, so the next check covers
    // both.
    const QImage image(picture);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 500 && image.height() > 300);
}

void HostProgramTest::screenshotFiltersAndSortsFirst_data()
{
    QTest::addColumn<QStringList>("scene");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // The value -Cliente begins with a dash and must be taken as the value of --sort, not as an
    // option of its own. The situations are given in lower case here.
    QTest::newRow("filtered and sorted") << QStringList{"--filter", "pf", "--sort", "-Cliente"} << 0 << "";
    QTest::newRow("items sorted") << QStringList{"--page", "itens", "--sort", "Quantidade"} << 0 << "";
    QTest::newRow("a quick period") << QStringList{"--period", "7dias"} << 0 << "";
    QTest::newRow("days of a period") << QStringList{"--filter", "p", "--period", "2026-01-01:"} << 0 << "";
    // Expects 1, not the 2 of a bad command line: the option is well formed, and only the grid can
    // tell that it has no such column.
    QTest::newRow("no such column") << QStringList{"--sort", "Desconto"} << 1 << "A grade não tem a coluna \"Desconto\".";
}

void HostProgramTest::screenshotFiltersAndSortsFirst()
{
    QFETCH(QStringList, scene);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("shot.png"));
    QProcess host;
    host.start(QStringLiteral(HOST_BIN), QStringList{QStringLiteral("--demo"), QStringLiteral("--demo-dir"), dir.path(),
                                                     QStringLiteral("--demo-orders"), QStringLiteral("60"),
                                                     QStringLiteral("--screenshot"), picture, QStringLiteral("--branch"),
                                                     QStringLiteral("1")}
                                             + scene);
    QVERIFY(host.waitForFinished(120000));
    const QString output = QString::fromUtf8(host.readAllStandardOutput() + host.readAllStandardError());
    // The exit code is compared inside QVERIFY2 so that a failure prints what the host said.
    QVERIFY2(host.exitCode() == exitCode, qPrintable(output));
    QVERIFY2(output.contains(says), qPrintable(output));
    // One comparison for both outcomes: with exit code 0 the picture must load, with 1 there must
    // be none to load.
    QCOMPARE(QImage(picture).isNull(), exitCode != 0);
}

void HostProgramTest::demoOfAGivenSize()
{
    QTemporaryDir dir;
    // The lambda returns text, so QVERIFY, which returns without a value, cannot be used in it; a
    // failed run comes back as a text that starts with "failed: ".
    const auto runDemo = [&](const QStringList& size) {
        QProcess host;
        host.start(QStringLiteral(HOST_BIN), QStringList{QStringLiteral("--demo"), QStringLiteral("--demo-dir"), dir.path(),
                                                         QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("shot.png"))}
                                                 + size);
        if (!host.waitForFinished(120000) || host.exitCode() != 0)
            return QStringLiteral("failed: ") + QString::fromUtf8(host.readAllStandardError());
        return QString::fromUtf8(host.readAllStandardOutput() + host.readAllStandardError());
    };
    // The server reports the demo it creates; a second run of the same size reuses it.
    QString output = runDemo({QStringLiteral("--demo-orders"), QStringLiteral("12")});
    // The colon, the space and the comma pin the whole number: a demo of 112 orders would not
    // match.
    QVERIFY2(output.contains(QStringLiteral(": 12 pedidos,")), qPrintable(output));
    // The first start of a size says that it is making the data, and when they are ready.
    QVERIFY2(output.contains(QStringLiteral("Criando os dados de demonstração: 12 pedidos")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("Dados de demonstração prontos em ")), qPrintable(output));
    // Another size in the same folder must get data of its own and leave the first alone; the
    // third run, back at 12, finds its data still there and creates nothing.
    output = runDemo({QStringLiteral("--demo-orders"), QStringLiteral("30")});
    QVERIFY2(output.contains(QStringLiteral(": 30 pedidos,")), qPrintable(output));
    output = runDemo({QStringLiteral("--demo-orders"), QStringLiteral("12")});
    QVERIFY2(!output.contains(QStringLiteral("demonstração criada")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("Criando os dados")), qPrintable(output));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("server-12.sqlite"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("server-30.sqlite"))));
}

namespace {

// Blocks until the program ends, for ten seconds at most, and returns its standard output without
// the final line break, so that an id can be passed on as an argument. A program that cannot be
// started gives an empty text, the same as one that prints nothing.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

/// The titles of the visible windows as the desktop shows them.
QStringList visibleTitles()
{
    QStringList titles;
    // The pattern "." matches any title of at least one character; xdotool prints one window id
    // per line.
    for (const QString& id : run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "."}).split('\n')) {
        const QString name = run(QStringLiteral("xdotool"), {"getwindowname", id});
        // A window can close between the search and this query, which then prints no name; it is
        // left out.
        if (!name.isEmpty())
            titles.append(name);
    }
    return titles;
}

} // namespace

void HostProgramTest::windowTitlesCarryOnlyTheirOwnCaption()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("reads the titles that the desktop shows");
    QTemporaryDir dir;
    QProcess host;
    host.start(QStringLiteral(HOST_BIN), {QStringLiteral("--demo"), QStringLiteral("--demo-dir"), dir.path()});
    QVERIFY(host.waitForStarted());
    // The list holds whole titles, so only a window called exactly Retaguarda ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT(visibleTitles().contains(QStringLiteral("Retaguarda")), 30000);
    // The anchors keep out windows that merely contain the word, and the first line is taken
    // should there be several ids.
    const QString main = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Retaguarda$"}).section('\n', 0, 0);
    // The keys below are sent without a window id and go to whichever window has the focus, so the
    // main window must be active before the first of them.
    run(QStringLiteral("xdotool"), {"windowactivate", "--sync", main});
    // As a user: open the screen from its menu, type a branch, leave the code, open the filter.
    run(QStringLiteral("xdotool"), {"key", "--delay", "200", "alt+c", "Return"});
    // Nothing is polled between the key strokes; the pause gives the screen time to open before
    // the branch is typed into it.
    QTest::qWait(1500);
    run(QStringLiteral("xdotool"), {"key", "--delay", "200", "1", "Tab"});
    QTest::qWait(1500);
    run(QStringLiteral("xdotool"), {"key", "ctrl+l"});
    QTRY_VERIFY_WITH_TIMEOUT(visibleTitles().contains(QStringLiteral("Filtro da Consulta Delivery")), 10000);
    // Qt can append the application's display name to a window title after a dash. The main
    // window's own title has no dash before it and passes. The check runs while the filter is
    // open, so its title is among those read.
    for (const QString& title : visibleTitles())
        QVERIFY2(!title.endsWith(QStringLiteral(" — Retaguarda")), qPrintable(title));
    host.terminate();
    QVERIFY(host.waitForFinished(10000));
}

void HostProgramTest::mainWindowComesBackWhereTheUserLeftIt()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("moves the window as the desktop does");
    QTemporaryDir dir;
    // The process is passed in by the caller, since it has to outlive this lambda: a QProcess that
    // is destroyed kills its program.
    const auto startHost = [&](QProcess& host) {
        host.start(QStringLiteral(HOST_BIN), {QStringLiteral("--demo"), QStringLiteral("--demo-dir"), dir.path()});
        QVERIFY(host.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(visibleTitles().contains(QStringLiteral("Retaguarda")), 30000);
    };
    // Looked up anew at each call, because the second host's window has another id than the
    // first's.
    const auto window = [] {
        return run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Retaguarda$"}).section('\n', 0, 0);
    };
    // Takes what follows "Geometry: " in xdotool's answer, such as 800x520. The position, printed
    // before it, is not compared.
    const auto size = [&] {
        const QString geometry = run(QStringLiteral("xdotool"), {"getwindowgeometry", window()});
        return geometry.section(QStringLiteral("Geometry: "), 1).trimmed();
    };
    {
        // The inner scope ends the first host's process object before the second host starts on
        // the same folder.
        QProcess host;
        startHost(host);
        run(QStringLiteral("xdotool"), {"windowsize", "--sync", window(), "800", "520"});
        QTRY_COMPARE(size(), QStringLiteral("800x520"));
        // As a user leaves: Consultas, Sair.
        run(QStringLiteral("xdotool"), {"windowactivate", "--sync", window()});
        run(QStringLiteral("xdotool"), {"key", "--delay", "200", "alt+c", "s"});
        // The host must end by itself here, through its menu, and not by a signal, so that it
        // leaves as it does for a user.
        QVERIFY(host.waitForFinished(15000));
    }
    QProcess host;
    startHost(host);
    // Nothing resizes the second window, so the size has to come from what the first run left
    // behind.
    QTRY_COMPARE(size(), QStringLiteral("800x520"));
    host.terminate();
    QVERIFY(host.waitForFinished(10000));
}

void HostProgramTest::windowsShowTheProductIcon()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("reads the icon that the desktop shows");
    QTemporaryDir dir;
    QProcess host;
    host.start(QStringLiteral(HOST_BIN), {QStringLiteral("--demo"), QStringLiteral("--demo-dir"), dir.path()});
    QVERIFY(host.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(visibleTitles().contains(QStringLiteral("Retaguarda")), 30000);
    const QString main = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Retaguarda$"}).section('\n', 0, 0);
    // _NET_WM_ICON: width, height and the ARGB pixels of each size, one after the other.
    const QString property = run(QStringLiteral("xprop"), {"-id", main, "-len", "4000000", "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"});
    // The pixels are already in the text, so the host is no longer needed for the comparison.
    host.terminate();
    QVERIFY(host.waitForFinished(10000));
    const QStringList values = property.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QMap<int, QImage> icons;
    // Each picture takes two values for its size and then one per pixel: a 16 by 16 icon at 0
    // fills 258 values, so the next one starts at 258 and, if it is 32 by 32, ends at 1284.
    for (qsizetype at = 0; at + 2 <= values.size();) {
        const int width = values[at].trimmed().toInt();
        const int height = values[at + 1].trimmed().toInt();
        // Text that is no number reads as 0 and fails here, as does a size that reaches past the
        // end of the list; the loop below relies on both checks when it indexes the values.
        QVERIFY2(width > 0 && height > 0 && at + 2 + width * height <= values.size(), qPrintable(property.left(200)));
        QImage image(width, height, QImage::Format_ARGB32);
        // Pixels come row by row: with a width of 16, k = 17 is column 1 of row 1. They are read
        // as unsigned, since an opaque pixel has its top bits set and does not fit an int.
        for (int k = 0; k < width * height; ++k)
            image.setPixel(k % width, k / width, values[at + 2 + k].trimmed().toUInt());
        icons.insert(width, image);
        at += 2 + width * height;
    }
    // Every size of the product's icon, pixel for pixel, in place of Qt's stand-in.
    const QString folder = qEnvironmentVariable("PROJECT_SOURCE_DIR") + QStringLiteral("/host/icons");
    // Sizes beyond these six may be present and are not looked at.
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        QVERIFY2(icons.contains(size), qPrintable(QStringLiteral("no %1 px icon").arg(size)));
        // Compared premultiplied (a transparent pixel has no colour of its own), within the
        // rounding of the window system's unpremultiplied pixels.
        const QImage expected = QImage(QStringLiteral("%1/retaguarda-%2.png").arg(folder).arg(size)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Tells a reference picture that could not be loaded from an icon that differs.
        QVERIFY(!expected.isNull());
        const QImage shown = icons.value(size).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // Keeps the largest difference over all pixels and all four channels, so a single
                // channel that is off by 3 fails the size.
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 px: a channel differs by %2").arg(size).arg(worst)));
    }
}

QTEST_MAIN(HostProgramTest)
#include "tst_host_program.moc"
