#include "DatabaseConfig.h"

#include "PostgresDatabase.h"
#include "SqliteDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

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
        // libpq reads the URL itself, as every PostgreSQL tool does: several hosts and ports,
        // and every option it knows, with its percent-decoding.
        char* problem = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(url.toUtf8().constData(), &problem);
        if (!parsed) {
            // libpq's text may quote the URL whole: it is shown only as a message may show it.
            QString why = problem ? QString::fromUtf8(problem).trimmed() : QStringLiteral("memória insuficiente");
            why.replace(url, shownUrl(url));
            *error = QStringLiteral("URL do PostgreSQL inválida: %1").arg(why);
            PQfreemem(problem);
            return std::nullopt;
        }
        config.dialect = ServerDb::Dialect::PostgreSQL;
        bool secret = false;
        bool semicolon = false;
        for (const PQconninfoOption* o = parsed; o->keyword; ++o) {
            if (!o->val)
                continue;
            const std::string keyword(o->keyword);
            // The settings that libpq itself marks as secrets ("*"): password, sslpassword.
            if (o->dispchar && std::strchr(o->dispchar, '*'))
                secret = true;
            if (std::strchr(o->val, ';'))
                semicolon = true;
            config.settings.emplace_back(keyword, o->val);
        }
        PQconninfoFree(parsed);
        if (secret) {
            *error = passwordRefusal;
            return std::nullopt;
        }
        // Qt's driver, which sets the database up before serving, reads ";" as a separator.
        if (semicolon) {
            *error = QStringLiteral("URL do PostgreSQL com ponto e vírgula num valor, o que o servidor não aceita.");
            return std::nullopt;
        }
        // libpq takes any text for a host name; one with a blank or a control character is a
        // typing mistake, refused here instead of at the first connect.
        const QStringList hosts = QString::fromStdString(config.setting("host")).split(QLatin1Char(','));
        for (const QString& host : hosts) {
            if (std::any_of(host.begin(), host.end(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; })) {
                *error = QStringLiteral("URL do PostgreSQL inválida: \"%1\". Use postgresql://usuario@servidor:porta/banco.").arg(shownUrl(url));
                return std::nullopt;
            }
        }
        config.database = QString::fromStdString(config.setting("dbname"));
        if (config.database.isEmpty()) {
            *error = QStringLiteral("URL do PostgreSQL sem o nome do banco: postgresql://usuario@servidor:porta/banco.");
            return std::nullopt;
        }
        const QStringList ports = QString::fromStdString(config.setting("port")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& port : ports) {
            bool ok = false;
            const int n = port.toInt(&ok);
            if (!ok || n <= 0 || n > 65535) {
                *error = QStringLiteral("URL do PostgreSQL com porta inválida (\"%1\").").arg(port.left(12));
                return std::nullopt;
            }
        }
        return config;
    }
    // Not shown, not even in part: a text of another form may hold a secret anywhere (libpq's
    // "host=... password=..." form has no user-info or query to leave out).
    *error = url.contains(QLatin1Char('='))
        ? QStringLiteral("URL do banco não reconhecida: a forma de palavras-chave (host=... dbname=...) não é aceita. "
                         "Use sqlite:ARQUIVO ou postgresql://usuario@servidor:porta/banco.")
        : QStringLiteral("URL do banco não reconhecida. Use sqlite:ARQUIVO ou postgresql://usuario@servidor:porta/banco.");
    return std::nullopt;
}

std::string DatabaseConfig::setting(const char* keyword) const
{
    for (const auto& [key, value] : settings)
        if (key == keyword)
            return value;
    return {};
}

QString DatabaseConfig::displayName() const
{
    if (dialect == ServerDb::Dialect::SQLite)
        return QStringLiteral("sqlite:") + database;
    // Rebuilt from what libpq read, so that nothing else of the command line is echoed, and
    // without its user-info: a log line names the database, not who logs into it.
    const QString host = QString::fromStdString(setting("host"));
    const QString port = QString::fromStdString(setting("port"));
    QString text = QStringLiteral("postgresql://");
    if (!host.startsWith(QLatin1Char('/')))
        text += host;
    if (!port.isEmpty() && !port.contains(QLatin1Char(',')))
        text += QLatin1Char(':') + port;
    text += QLatin1Char('/') + database;
    if (host.startsWith(QLatin1Char('/')))
        text += QStringLiteral("?host=") + host;
    if (port.contains(QLatin1Char(',')))
        text += (host.startsWith(QLatin1Char('/')) ? QStringLiteral("&port=") : QStringLiteral("?port=")) + port;
    return text;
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
        // Every setting goes through the driver's options, quoted as libpq reads them, so that
        // a list of hosts or ports and options with blanks reach libpq as they are.
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setConnectOptions(QString::fromStdString(conninfo()));
    }
    db.open();
    return db;
}

namespace {

/// A libpq setting's value, quoted as conninfo wants it.
void appendSetting(std::string& out, const char* key, const std::string& value)
{
    if (!out.empty())
        out.push_back(' ');
    out.append(key);
    out.append("='");
    for (const char c : value) {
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
    for (const auto& [key, value] : settings)
        appendSetting(info, key.c_str(), value);
    // A database that does not answer a connect holds the call no longer than this, and a
    // connection whose database vanished (a machine gone, a cable pulled) is noticed by the
    // kernel's keepalives instead of waiting for ever. The URL may set its own.
    const std::pair<const char*, const char*> defaults[] = {
        {"connect_timeout", "10"}, {"keepalives", "1"}, {"keepalives_idle", "30"}, {"keepalives_interval", "10"}, {"keepalives_count", "3"},
    };
    for (const auto& [key, value] : defaults)
        if (setting(key).empty())
            appendSetting(info, key, value);
    return info;
}

std::unique_ptr<ServerDatabase> DatabaseConfig::connect() const
{
    if (dialect == ServerDb::Dialect::SQLite)
        return std::make_unique<SqliteDatabase>(database);
    return std::make_unique<PostgresDatabase>(conninfo(), statementTimeoutMs);
}
