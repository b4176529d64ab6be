#include "DatabaseConfig.h"

#include "PostgresDatabase.h"
#include "SqliteDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <fcntl.h>
#include <unistd.h>

namespace {

/// The server database holds people's names: a file the server creates is its owner's alone.
/// SQLite gives its journal the same permissions as the database file.
void createOwnerOnly(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

const QString passwordRefusal = QStringLiteral(
    "A senha do PostgreSQL não vai na URL (ficaria visível para todos na lista de processos): use PGPASSWORD ou ~/.pgpass.");

/// True when the text carries a secret anywhere a URL can: after the user name
/// (scheme://user:secret@host) or as a query option (password=, sslpassword=), even when the
/// rest of the URL is malformed.
bool carriesPassword(const QString& url)
{
    // Where the user-info ends is not for a malformed URL to say: a password may hold '/', '?'
    // or '#' unencoded (app:pa/ss@host). A ':' anywhere before the first '@' is taken for one.
    // A SQLite file name is a path, where ':' and '@' mean nothing.
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype from = scheme >= 0 ? scheme + 3 : 0;
    const qsizetype at = url.indexOf(QLatin1Char('@'), from);
    if (!url.startsWith(QLatin1String("sqlite:")) && at > from && url.mid(from, at - from).contains(QLatin1Char(':')))
        return true;
    static const QRegularExpression option(QStringLiteral("[?&;][^=&;]*password[^=&;]*="), QRegularExpression::CaseInsensitiveOption);
    return option.match(url).hasMatch() || option.match(QUrl::fromPercentEncoding(url.toUtf8())).hasMatch();
}

/// The URL as a message may show it: without any user-info (everything up to the last '@',
/// however malformed the rest) and without option values that could be secrets.
QString shownUrl(const QString& url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype from = scheme >= 0 ? scheme + 3 : 0;
    QString shown = url;
    if (const qsizetype at = url.lastIndexOf(QLatin1Char('@')); at >= from)
        shown = url.left(from) + QStringLiteral("…@") + url.mid(at + 1);
    static const QRegularExpression option(QStringLiteral("([?&;][^=&;]*=)[^&;#]*"));
    shown.replace(option, QStringLiteral("\\1…"));
    return shown.left(80);
}

} // namespace

std::optional<DatabaseConfig> DatabaseConfig::fromUrl(const QString& url, QString* error)
{
    DatabaseConfig config;
    // Checked before anything else reads the URL, so that no later message can echo a secret.
    if (carriesPassword(url)) {
        *error = passwordRefusal;
        return std::nullopt;
    }
    if (url.startsWith(QLatin1String("sqlite:"))) {
        QString file = url.mid(7);
        if (file.startsWith(QLatin1String("//")))
            file = file.mid(2);
        if (file.isEmpty()) {
            *error = QStringLiteral("URL do banco sem o arquivo: use sqlite:ARQUIVO.");
            return std::nullopt;
        }
        config.dialect = ServerDb::Dialect::SQLite;
        config.database = file;
        return config;
    }
    if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"))) {
        const QUrl u(url, QUrl::StrictMode);
        if (!u.isValid()) {
            // QUrl's own text quotes the URL whole: never shown.
            *error = QStringLiteral("URL do PostgreSQL inválida: \"%1\". Use postgresql://usuario@servidor:porta/banco.").arg(shownUrl(url));
            return std::nullopt;
        }
        config.dialect = ServerDb::Dialect::PostgreSQL;
        config.host = u.host();
        config.port = u.port(5432);
        config.user = u.userName();
        // A password on the command line is visible to every user of the machine and would be
        // echoed wherever the URL is printed; libpq reads it from PGPASSWORD or ~/.pgpass.
        if (!u.password().isEmpty()) {
            *error = passwordRefusal;
            return std::nullopt;
        }
        config.database = u.path().mid(1);
        QStringList options;
        const QUrlQuery query(u);
        for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
            if (item.first.contains(QLatin1String("password"), Qt::CaseInsensitive)) {
                *error = passwordRefusal;
                return std::nullopt;
            }
            if (item.first == QLatin1String("host"))
                config.host = item.second;
            else if (item.first == QLatin1String("port"))
                config.port = item.second.toInt();
            else
                options.append(item.first + QLatin1Char('=') + item.second);
        }
        if (!query.hasQueryItem(QStringLiteral("connect_timeout")))
            options.append(QStringLiteral("connect_timeout=10"));
        config.options = options.join(QLatin1Char(';'));
        if (config.database.isEmpty()) {
            *error = QStringLiteral("URL do PostgreSQL sem o nome do banco: postgresql://usuario@servidor:porta/banco.");
            return std::nullopt;
        }
        if (config.port <= 0 || config.port > 65535) {
            *error = QStringLiteral("URL do PostgreSQL com porta inválida.");
            return std::nullopt;
        }
        return config;
    }
    *error = QStringLiteral("URL do banco não reconhecida: \"%1\". Use sqlite:ARQUIVO ou postgresql://usuario@servidor:porta/banco.").arg(shownUrl(url));
    return std::nullopt;
}

QString DatabaseConfig::displayName() const
{
    if (dialect == ServerDb::Dialect::SQLite)
        return QStringLiteral("sqlite:") + database;
    if (host.startsWith(QLatin1Char('/')))
        return QStringLiteral("postgresql://%1@:%2/%3?host=%4").arg(user).arg(port).arg(database, host);
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

QSqlDatabase DatabaseConfig::openForSetup(const QString& connectionName, bool readOnly) const
{
    QSqlDatabase db;
    if (dialect == ServerDb::Dialect::SQLite) {
        if (!readOnly)
            createOwnerOnly(database);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(database);
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setDatabaseName(database);
        if (!host.isEmpty())
            db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setConnectOptions(options);
    }
    db.open();
    return db;
}

namespace {

/// A libpq setting's value, quoted as conninfo wants it.
void appendSetting(std::string& out, const char* key, const QString& value)
{
    if (!out.empty())
        out.push_back(' ');
    out.append(key);
    out.append("='");
    for (const char c : value.toStdString()) {
        if (c == '\\' || c == '\'')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('\'');
}

} // namespace

std::string DatabaseConfig::conninfo() const
{
    std::string info;
    appendSetting(info, "dbname", database);
    if (!host.isEmpty())
        appendSetting(info, "host", host);
    appendSetting(info, "port", QString::number(port));
    if (!user.isEmpty())
        appendSetting(info, "user", user);
    const QStringList settings = options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& setting : settings) {
        const qsizetype eq = setting.indexOf(QLatin1Char('='));
        if (eq > 0)
            appendSetting(info, setting.left(eq).toStdString().c_str(), setting.mid(eq + 1));
    }
    return info;
}

std::unique_ptr<ServerDatabase> DatabaseConfig::connect() const
{
    if (dialect == ServerDb::Dialect::SQLite)
        return std::make_unique<SqliteDatabase>(database);
    return std::make_unique<PostgresDatabase>(conninfo());
}
