// Probes of the client's connection against a hostile application server (not part of the
// tests): what one answer makes the process hold, and how long an error takes to reach the
// user's box. The server is a thread of this program on loopback.
//
//   probe_client endless-text BOUND_BYTES    a text of the rows that never ends
//   probe_client error-message CHARACTERS    a -32000 whose message has that many characters,
//                                            shown in the real error box (offscreen)
//   probe_client long-length                 200 with Content-Length 50 GiB, then silence
//
// Each prints the peak resident memory before and after the call, the call's time and what
// the user reads (its first 200 characters).

#include "BenchSupport.h"
#include "HostileServer.h"

#include "Settings.h"
#include "remote/Netconnection.h"
#include "runtime/Context.h"
#include "services/QtInteraction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    const QString mode = arguments.value(1);
    if (mode != QLatin1String("endless-text") && mode != QLatin1String("error-message") && mode != QLatin1String("long-length")) {
        out << "uso: probe_client endless-text BYTES_DO_LIMITE | error-message CARACTERES | long-length\n";
        return mode == QLatin1String("--help") ? 0 : 2;
    }
    const qint64 number = arguments.value(2).toLongLong();
    QTemporaryDir dir;
    TSettings::setFilePath(dir.filePath(QStringLiteral("retaguarda.ini")));
    if (mode == QLatin1String("endless-text") && number > 0)
        TSettings::setValue(QLatin1String(TSettings::Key::MaxAnswerBytes), number);
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 600000);

    // The hostile answer is built before the first measure: the server's memory is not the client's.
    const std::string errorBody = mode == QLatin1String("error-message")
        ? R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":")" + std::string(size_t(number), 'x') + "\"}}"
        : std::string();
    HostileServer server([&](const HostileServer::Send& send) {
        if (mode == QLatin1String("long-length")) {
            send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 53687091200\r\n\r\n{\"jsonrpc\"");
            return;
        }
        if (mode == QLatin1String("error-message")) {
            if (send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(errorBody.size()) + "\r\n\r\n"))
                send(errorBody);
            return;
        }
        const std::string start = R"({"jsonrpc":"2.0","id":1,"result":{"fields":[{"name":"A","type":"string","size":1000000000}],"rows":[[")";
        const std::string block(64 * 1024, 'a');
        if (!send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + HostileServer::chunk(start)))
            return;
        while (send(HostileServer::chunk(block))) {
        }
    });

    const double before = peakRssMiB();
    QElapsedTimer clock;
    clock.start();
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1"));
    connection.SetPort(server.port());
    connection.Open();
    const QString message = connection.AppServer().call(QStringLiteral("getItens"), {"0001", "0000000001"}, QStringLiteral("os itens do pedido")).message;
    const qint64 callMs = clock.elapsed();
    qint64 boxMs = -1;
    qsizetype boxCharacters = -1;
    if (mode == QLatin1String("error-message")) {
        // The real box, closed as soon as it is shown: the time is its layout.
        clock.restart();
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxMs = clock.elapsed();
                boxCharacters = box->text().size();
                box->accept();
            }
        });
        closer.start(1);
        TQtInteraction().showError(nullptr, message);
    }
    const double after = peakRssMiB();
    out << "modo " << mode << (number > 0 ? QStringLiteral(" %1").arg(number) : QString()) << "\n"
        << "pico de memória residente: " << QString::number(before, 'f', 1) << " MiB antes, " << QString::number(after, 'f', 1)
        << " MiB depois\n"
        << "chamada: " << callMs << " ms\n";
    if (boxMs >= 0)
        out << "caixa de erro: aberta em " << boxMs << " ms, com " << boxCharacters << " caracteres\n";
    out << "mensagem: " << message.left(200) << "\n";
    TContext::current().reset();
    return 0;
}
