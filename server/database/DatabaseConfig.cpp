#include "DatabaseConfig.h"

#include "HostsAside.h"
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

namespace {

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    if (text.empty())
        return out;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        out.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            return out;
        from = comma + 1;
    }
}

std::string joinList(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty())
            out.push_back(',');
        out += item;
    }
    return out;
}

} // namespace

std::string DatabaseConfig::conninfo(const std::vector<std::string>& without) const
{
    // The host list, with its ports and addresses, less the hosts set aside; all of them when
    // that would leave none.
    std::vector<std::string> hosts = splitList(setting("host"));
    std::vector<std::string> addresses = splitList(setting("hostaddr"));
    std::vector<std::string> ports = splitList(setting("port"));
    const size_t count = std::max(hosts.size(), addresses.size());
    std::vector<size_t> kept;
    for (size_t k = 0; k < count; ++k) {
        const std::string host = k < hosts.size() ? hosts[k] : addresses[k];
        const std::string port = ports.size() == count ? ports[k] : ports.size() == 1 ? ports[0] : std::string();
        if (std::find(without.begin(), without.end(), host + ':' + port) == without.end())
            kept.push_back(k);
    }
    const bool filter = !without.empty() && !kept.empty() && kept.size() < count;
    auto filtered = [&](const std::vector<std::string>& list) {
        if (!filter || list.size() != count)
            return joinList(list);
        std::vector<std::string> out;
        for (const size_t k : kept)
            out.push_back(list[k]);
        return joinList(out);
    };
    std::string info;
    for (const auto& [key, value] : settings) {
        if (key == "host" || key == "hostaddr" || key == "port")
            appendSetting(info, key.c_str(), filtered(splitList(value)));
        else
            appendSetting(info, key.c_str(), value);
    }
    // A database that does not answer a connect holds the call no longer than this, and a
    // connection whose database vanished (a machine gone, a cable pulled) is noticed by the
    // kernel's keepalives instead of waiting for ever. The URL may set its own. The name
    // tells a database's operator whose sessions these are in pg_stat_activity.
    const std::pair<const char*, const char*> defaults[] = {
        {"connect_timeout", "10"}, {"keepalives", "1"},        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"}, {"keepalives_count", "3"}, {"application_name", "appserver"},
    };
    for (const auto& [key, value] : defaults)
        if (setting(key).empty())
            appendSetting(info, key, value);
    return info;
}

std::chrono::milliseconds DatabaseConfig::connectBound() const
{
    const int seconds = QString::fromStdString(setting("connect_timeout")).toInt();
    // libpq takes less than 2 s as 2 s.
    return std::chrono::seconds(seconds > 0 ? std::max(seconds, 2) : 10);
}

std::unique_ptr<ServerDatabase> DatabaseConfig::connect(std::chrono::steady_clock::time_point deadline, HostsAside* aside) const
{
    if (dialect == ServerDb::Dialect::SQLite)
        return std::make_unique<SqliteDatabase>(database);
    using Clock = std::chrono::steady_clock;
    // Each try gets the connect time-out, within the caller's deadline when it has one.
    for (;;) {
        const std::vector<std::string> without = aside ? aside->current() : std::vector<std::string>();
        Clock::time_point until = Clock::now() + connectBound();
        if (deadline != Clock::time_point{} && deadline < until)
            until = deadline;
        try {
            return std::make_unique<PostgresDatabase>(conninfo(without), statementTimeoutMs, until);
        } catch (const PostgresDatabase::ConnectHung& hung) {
            // Another try only when a host is left that has not been tried in this connect.
            if (!aside || hung.endpoint.empty() || aside->isAside(hung.endpoint))
                throw;
            aside->setAside(hung.endpoint);
            if ((deadline != Clock::time_point{} && Clock::now() >= deadline) || conninfo(aside->current()) == conninfo(without))
                throw;
        }
    }
}
