/*
 * Turns the text of a server setting into a list of host and port pairs, and turns a pair back
 * into text for a URL or for the user. parseList strips quotes, splits at commas and reads each
 * entry in one of three forms: bracketed, host with one colon, or host alone. The first bad entry
 * ends the parse with a message in error, so the caller gets the complete list or nothing. Hosts
 * are kept without brackets, and urlHost puts them back.
 */
#include "remote/ServerAddress.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ServerAddress", text);
}

QString unquoted(QString entry)
{
    // Trims before looking for quotes and again inside them, so ' loja1 ' with its quotes gives
    // loja1. The closing quote must be the same character as the opening one.
    entry = entry.trimmed();
    if (entry.size() >= 2 && (entry.startsWith(QLatin1Char('"')) || entry.startsWith(QLatin1Char('\'')))
        && entry.endsWith(entry.front()))
        entry = entry.mid(1, entry.size() - 2).trimmed();
    return entry;
}

} // namespace

QString ServerAddress::urlHost() const
{
    // A colon in the host can only come from an IPv6 address here, since parseList cuts host:port
    // at its single colon.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString ServerAddress::shown() const
{
    return urlHost() + QLatin1Char(':') + QString::number(port);
}

std::optional<QList<ServerAddress>> ServerAddress::parseList(const QString& text, int defaultPort, QString* error)
{
    QList<ServerAddress> servers;
    // The whole setting may itself be quoted ("a,b"), and so may each entry.
    const QStringList entries = unquoted(text).split(QLatin1Char(','));
    // Splitting an empty text still gives one empty entry, so a blank setting ends in the error
    // below and not in an empty list.
    for (const QString& raw : entries) {
        const QString entry = unquoted(raw);
        if (entry.isEmpty()) {
            *error = tr("a lista de servidores de aplicação \"%1\" tem uma entrada vazia; separe os servidores por uma vírgula só").arg(text);
            return std::nullopt;
        }
        ServerAddress server;
        QString port;
        if (entry.startsWith(QLatin1Char('['))) {
            // For [::1]:8047, close is 4, rest is ":8047", the host is the three characters
            // between the brackets and port becomes "8047".
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            const QString rest = close > 0 ? entry.mid(close + 1) : QString();
            if (close < 0 || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))) {
                *error = tr("o servidor de aplicação \"%1\" está malformado: escreva um endereço IPv6 entre colchetes, [::1]:8047").arg(entry);
                return std::nullopt;
            }
            server.host = entry.mid(1, close - 1);
            if (!rest.isEmpty())
                port = rest.mid(1);
            else
                server.port = defaultPort;
        } else if (entry.count(QLatin1Char(':')) == 1) {
            const qsizetype colon = entry.indexOf(QLatin1Char(':'));
            server.host = entry.left(colon);
            port = entry.mid(colon + 1);
        } else {
            // No port, or a bare IPv6 address, which cannot carry one without brackets.
            server.host = entry;
            server.port = defaultPort;
        }
        // A port still at 0 means that the text has to supply it. "loja1:" arrives here with an
        // empty port text, fails the conversion and is rejected instead of taking defaultPort.
        if (server.port == 0) {
            bool ok = false;
            server.port = port.toInt(&ok);
            if (!ok || server.port < 1 || server.port > 65535) {
                *error = tr("o servidor de aplicação \"%1\" tem uma porta inválida; use um número de 1 a 65535").arg(entry);
                return std::nullopt;
            }
        }
        // Catches entries such as ":8047" or "[]:8047", whose port is fine but whose host part is
        // empty.
        if (server.host.isEmpty()) {
            *error = tr("o servidor de aplicação \"%1\" não diz o nome ou o endereço da máquina").arg(entry);
            return std::nullopt;
        }
        servers.append(server);
    }
    return servers;
}
