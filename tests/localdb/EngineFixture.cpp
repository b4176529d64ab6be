/*
 * Gives the local database tests a ready target on SQLite, Firebird or PostgreSQL. Each request
 * passes through location(), which fills in the target and, for PostgreSQL, starts the private
 * server the first time; the demo data is created on top of that. Files, settings and cached
 * targets belong to one fixture and share its temporary folder. A test turns a target into
 * settings with settingsFor() and then hands them to applySettings(), which makes the shared
 * connection start again from them.
 */
#include "EngineFixture.h"

#include "Errors.h"
#include "Settings.h"
#include "localdb/dtmDBGeral.h"

#include <QFile>
#include <QSettings>
#include <QUuid>

EngineFixture::EngineFixture()
{
    // Points the settings at a file in the temporary folder, so that applySettings() can delete
    // and rewrite it freely.
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
}

QString EngineFixture::driverOf(const QString& engine)
{
    if (engine == QLatin1String("sqlite"))
        return QStringLiteral("QSQLITE");
    if (engine == QLatin1String("firebird"))
        return QStringLiteral("QIBASE");
    // Any other name counts as PostgreSQL, the same fallback location() uses; the two must agree.
    return QStringLiteral("QPSQL");
}

bool EngineFixture::strict()
{
    return qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

EngineFixture::Status EngineFixture::postgres(QString* reason)
{
    // The flag is set before the attempt, so a server that failed to start is not tried again:
    // later calls return the stored reason at once.
    if (!m_clusterTried) {
        m_clusterTried = true;
        // A superuser with a password: the tests go through the password paths of the settings.
        PostgresCluster::Options options;
        options.user = QStringLiteral("delivery");
        options.password = QUuid::createUuid().toString(QUuid::Id128);
        options.port = 55432;
        m_cluster = std::make_unique<PostgresCluster>(options);
        if (!m_cluster->start()) {
            m_clusterReason = m_cluster->errorString();
            m_cluster.reset();
        }
    }
    if (m_cluster)
        return Status::Ready;
    *reason = QStringLiteral("PostgreSQL: %1").arg(m_clusterReason);
    return strict() ? Status::Failed : Status::Unavailable;
}

EngineFixture::Status EngineFixture::location(const QString& engine, const QString& label, LocalDb::Target* target, QString* reason)
{
    *target = LocalDb::Target();
    target->driver = driverOf(engine);
    if (engine == QLatin1String("sqlite")) {
        target->database = m_dir.filePath(label + QStringLiteral(".sqlite"));
    } else if (engine == QLatin1String("firebird")) {
        if (!LOCALDB_FIREBIRD) {
            *reason = QStringLiteral("Firebird: compilado com LOCALDB_FIREBIRD=OFF");
            return Status::Unavailable;
        }
        target->database = m_dir.filePath(label + QStringLiteral(".fdb"));
    } else {
        const Status status = postgres(reason);
        if (status != Status::Ready)
            return status;
        // PostgreSQL folds unquoted names to lower case, so a label such as "Demo" becomes "demo"
        // and matches either way.
        target->database = label.toLower();
        target->host = m_cluster->socketDir();
        target->port = m_cluster->port();
        target->user = m_cluster->user();
        target->password = m_cluster->password();
        // settingsFor() writes only the name of this variable, so the password has to be in the
        // process environment before the connection opens.
        qputenv(PasswordVariable, target->password.toUtf8());
    }
    return Status::Ready;
}

EngineFixture::Status EngineFixture::freshDemoDatabase(const QString& engine, const QString& label, LocalDb::Target* target,
                                                       QString* reason)
{
    const Status status = location(engine, label, target, reason);
    if (status != Status::Ready)
        return status;
    try {
        LocalDb::createLocalDemoDatabase(*target);
    } catch (const EFrameworkError& e) {
        *reason = QStringLiteral("%1: %2").arg(engine, e.message());
        return Status::Failed;
    }
    return Status::Ready;
}

EngineFixture::Status EngineFixture::demoDatabase(const QString& engine, LocalDb::Target* target, QString* reason)
{
    // Only a success is cached; after a failure the next call tries again. The label "demo" is
    // taken by this shared database, so a test calling freshDemoDatabase() needs another one.
    if (m_demo.contains(engine)) {
        *target = m_demo.value(engine);
        return Status::Ready;
    }
    const Status status = freshDemoDatabase(engine, QStringLiteral("demo"), target, reason);
    if (status == Status::Ready)
        m_demo.insert(engine, *target);
    return status;
}

QVariantMap EngineFixture::settingsFor(const LocalDb::Target& target) const
{
    QVariantMap settings;
    settings.insert(QString::fromLatin1(TSettings::Key::DatabaseDriver), target.driver);
    settings.insert(QString::fromLatin1(TSettings::Key::DatabaseName), target.database);
    if (!target.host.isEmpty())
        settings.insert(QString::fromLatin1(TSettings::Key::DatabaseHost), target.host);
    if (target.port > 0)
        settings.insert(QString::fromLatin1(TSettings::Key::DatabasePort), target.port);
    if (!target.user.isEmpty())
        settings.insert(QString::fromLatin1(TSettings::Key::DatabaseUser), target.user);
    if (!target.password.isEmpty())
        settings.insert(QString::fromLatin1(TSettings::Key::DatabasePasswordEnv), QString::fromLatin1(PasswordVariable));
    return settings;
}

void EngineFixture::applySettings(const QVariantMap& settings)
{
    // The connection is dropped before its settings change, and the old file is removed so that no
    // key from an earlier row, such as a password source, survives into this one.
    TdtmDBGeral::instance().reset();
    QFile::remove(TSettings::filePath());
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        TSettings::setValue(it.key(), it.value());
}
