// A hostile application server against the client's connection: what one answer can make the
// client hold, a length that is a lie, and an error whose message would freeze the screen.
// The server is a thread of this test on loopback; the memory is what the process really
// allocates, counted by the allocator below.

#include "HostileServer.h"

#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "DeliveryService.h"
#include "HostWindow.h"
#include "Settings.h"
#include "remote/Netconnection.h"
#include "runtime/Context.h"
#include "runtime/HandlerBoundary.h"
#include "runtime/Showavi.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <new>
#include <vector>

// Every allocation through operator new is counted: the decoder's buffers (its strings and
// vectors) are among them, so the peak is what the answer really made the client hold.
namespace {
std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* counted(void* p)
{
    if (!p)
        throw std::bad_alloc();
    const size_t now = liveBytes += malloc_usable_size(p);
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void uncounted(void* p) noexcept
{
    if (!p)
        return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}
} // namespace

void* operator new(size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new[](size_t n) { return counted(std::malloc(n ? n : 1)); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

constexpr qint64 MiB = 1024 * 1024;

const std::string chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

/// Answers every call with `start`, then `repeated` for as long as the client reads. The
/// chunks are made here, before anything is measured, so that the server's own memory does
/// not count as the client's.
HostileServer::Writer endless(const std::string& start, const std::string& repeated)
{
    std::string block;
    while (block.size() < 64 * 1024)
        block += repeated;
    auto chunks = std::make_shared<std::vector<std::string>>();
    for (size_t at = 0; at < block.size(); at += 64 * 1024)
        chunks->push_back(HostileServer::chunk(block.substr(at, 64 * 1024)));
    const auto head = std::make_shared<std::string>(chunkedHead + HostileServer::chunk(start));
    return [head, chunks](const HostileServer::Send& send) {
        if (!send(*head))
            return;
        while (true) {
            for (const std::string& chunk : *chunks)
                if (!send(chunk))
                    return;
        }
    };
}

/// A -32000 whose message is `unit` (as JSON text) that many times, with its length declared.
HostileServer::Writer errorWithMessage(size_t times, const std::string& unit)
{
    return [times, unit](const HostileServer::Send& send) {
        std::string message;
        message.reserve(times * unit.size());
        for (size_t k = 0; k < times; ++k)
            message += unit;
        const std::string body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":")" + message + "\"}}";
        send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
}

} // namespace

class HostileServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void heldMemoryStaysWithinTheBound_data();
    void heldMemoryStaysWithinTheBound();
    void firstRowsAreLookedAtOnlyWhereTheCopyFits();
    void declaredLengthBeyondTheBoundIsRefusedAtOnce();
    void errorBoxShowsACutTextAndTheBusyIndicatorGoesAway_data();
    void errorBoxShowsACutTextAndTheBusyIndicatorGoesAway();

private:
    /// One getItens on a fresh connection to that port; the failure's message.
    QString callOnce(int port);

    QTemporaryDir m_dir;
};

void HostileServerTest::initTestCase()
{
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
}

void HostileServerTest::cleanup()
{
    TSettings::remove(QLatin1String(TSettings::Key::MaxAnswerBytes));
    TSettings::remove(QLatin1String(TSettings::Key::ReadTimeout));
}

void HostileServerTest::cleanupTestCase()
{
    TContext::current().reset();
}

QString HostileServerTest::callOnce(int port)
{
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1"));
    connection.SetPort(port);
    connection.Open();
    return connection.AppServer().call(QStringLiteral("getItens"), {"0001", "0000000001"}, QStringLiteral("os itens do pedido")).message;
}

void HostileServerTest::heldMemoryStaysWithinTheBound_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("repeated");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<qint64>("mostHeld");
    QTest::addColumn<QString>("mentions");
    const QByteArray result = R"({"jsonrpc":"2.0","id":1,"result":)";
    // What the answer may hold is the bound; growing a buffer holds the old one beside the new
    // one for a moment, and that moment counts too.
    QTest::newRow("a text of the rows that never ends")
        << result + R"({"fields":[{"name":"A","type":"string","size":1000000000}],"rows":[[")" << QByteArray("a") << 8 * MiB << 9 * MiB
        << "limite";
    QTest::newRow("the same with escapes") << result + R"({"fields":[{"name":"A","type":"string","size":1000000000}],"rows":[[")"
                                           << QByteArray(R"(\u00e3)") << 8 * MiB << 9 * MiB << "limite";
    QTest::newRow("containers that never close") << QByteArray(R"({"jsonrpc":"2.0","extra":)") << QByteArray("[") << 8 * MiB << 9 * MiB
                                                 << "limite";
    QTest::newRow("rows before their fields, endless") << result + R"({"rows":[)" << QByteArray(R"(["um texto de trinta caracteres"],)")
                                                       << 8 * MiB << 9 * MiB << "limite";
    // Any text outside the rows has a small bound of its own, whatever the answer's: it is
    // refused while small, and the rest is only read on (and counted) up to the answer's bound.
    QTest::newRow("an error message that never ends") << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":")")
                                                      << QByteArray("x") << 64 * MiB << 1 * MiB << "limite";
    QTest::newRow("an id that never ends") << QByteArray(R"({"jsonrpc":"2.0","id":")") << QByteArray("7") << 64 * MiB << 1 * MiB
                                           << "limite";
    QTest::newRow("a column name that never ends") << result + R"({"fields":[{"name":")" << QByteArray("A") << 64 * MiB << 1 * MiB
                                                   << "limite";
}

void HostileServerTest::heldMemoryStaysWithinTheBound()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, repeated);
    QFETCH(qint64, bound);
    QFETCH(qint64, mostHeld);
    QFETCH(QString, mentions);
    HostileServer server(endless(start.toStdString(), repeated.toStdString()));
    TSettings::setValue(QLatin1String(TSettings::Key::MaxAnswerBytes), bound);
    const size_t before = liveBytes.load();
    peakBytes = before;
    const QString message = callOnce(server.port());
    const qint64 held = qint64(peakBytes.load() - before);
    qDebug("%lld bytes held at the peak", held);
    QVERIFY2(message.contains(mentions), qPrintable(message));
    QVERIFY2(held < mostHeld, qPrintable(QStringLiteral("%1 bytes held at the peak; at most %2 expected").arg(held).arg(mostHeld)));
    QCOMPARE(server.calls(), 1);
}

void HostileServerTest::firstRowsAreLookedAtOnlyWhereTheCopyFits()
{
    // Five rows of 700 KiB each, then rows for ever: a look at the first five would copy
    // 5 MiB beside the 5 MiB read, past the 8 MiB bound.
    const std::string row = R"([")" + std::string(700 * 1024, 'a') + R"("],)";
    HostileServer server(endless(R"({"jsonrpc":"2.0","id":1,"result":{"fields":[{"name":"A","type":"string","size":2000000}],"rows":[)", row));
    TSettings::setValue(QLatin1String(TSettings::Key::MaxAnswerBytes), 8 * MiB);
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1"));
    connection.SetPort(server.port());
    connection.Open();
    int looks = 0;
    TFirstRows first;
    first.rows = 5;
    first.show = [&looks](TDataPacket) { ++looks; };
    const size_t before = liveBytes.load();
    peakBytes = before;
    const QString message = connection.AppServer().call(QStringLiteral("getItens"), {"0001", "0000000001"}, QStringLiteral("os itens do pedido"), &first).message;
    const qint64 held = qint64(peakBytes.load() - before);
    qDebug("%lld bytes held at the peak", held);
    QVERIFY2(message.contains(QStringLiteral("limite")), qPrintable(message));
    QCOMPARE(looks, 0);
    QVERIFY2(held < 9 * MiB, qPrintable(QString::number(held)));
}

void HostileServerTest::declaredLengthBeyondTheBoundIsRefusedAtOnce()
{
    // 50 GiB declared, a few bytes sent, then silence: the client does not wait for the rest,
    // which would take it to its deadline (set far away here, so that waiting shows).
    HostileServer server([](const HostileServer::Send& send) {
        send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 53687091200\r\n\r\n{\"jsonrpc\"");
    });
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 600000);
    const QString message = callOnce(server.port());
    QVERIFY2(message.contains(QStringLiteral("limite")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("a tempo")), qPrintable(message));
}

void HostileServerTest::errorBoxShowsACutTextAndTheBusyIndicatorGoesAway_data()
{
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QString>("mentions");
    // Within what the decoder takes, the box cuts it; beyond, the answer is refused as it arrives.
    QTest::newRow("a message of 60,000 characters") << 60000 << QByteArray("x") << "mensagem cortada";
    QTest::newRow("a message of 1,000 lines") << 1000 << QByteArray(R"(linha\n)") << "mensagem cortada";
    QTest::newRow("a message of 50 MB") << 50 * 1000 * 1000 << QByteArray("x") << "mensagem do erro";
}

void HostileServerTest::errorBoxShowsACutTextAndTheBusyIndicatorGoesAway()
{
    QFETCH(int, times);
    QFETCH(QByteArray, unit);
    QFETCH(QString, mentions);
    HostileServer server(errorWithMessage(size_t(times), unit.toStdString()));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), server.port());
    HostWindow host; // shown, as the host is
    auto screen = std::make_unique<TfrmConsDelivery>();

    // The real error box, as the user gets it: looked at while it is open, then closed by Enter.
    QString shown;
    bool busyWhileShown = true;
    QTimer watcher;
    watcher.setInterval(20);
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String("ErrorBox") || !box->isVisible())
            return;
        watcher.stop();
        shown = box->text();
        busyWhileShown = ShowAviVisible() || ShowAviDepth() != 0;
        QTest::keyClick(box, Qt::Key_Enter);
    });
    watcher.start();
    const bool ok = Fw::runHandler([&] {
        DeliveryService::Call(screen->netDelivery, QStringLiteral("getItens"), [] { return QStringList{"0001", "0000000001"}; },
                              screen->cdsItens);
    });
    QVERIFY(!ok);
    QVERIFY2(shown.contains(mentions), qPrintable(shown.left(300)));
    QVERIFY2(shown.size() < 3000, qPrintable(QString::number(shown.size())));
    QVERIFY2(shown.count(QLatin1Char('\n')) <= 30, qPrintable(QString::number(shown.count(QLatin1Char('\n')))));
    QVERIFY(!busyWhileShown);
    QVERIFY(!ShowAviVisible());
    QCOMPARE(server.calls(), 1);
}

QTEST_MAIN(HostileServerTest)
#include "tst_hostile_server.moc"
