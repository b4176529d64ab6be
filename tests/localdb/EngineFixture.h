#pragma once

#include "LocalDemoDatabase.h"
#include "PostgresCluster.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

/// The three engines the local database runs on, for tests that run once per engine:
/// "sqlite" (a temporary file), "firebird" (a temporary .fdb, embedded engine) and
/// "postgresql" (a database in a private server started on first use).
class EngineFixture {
public:
    enum class Status { Ready, Unavailable, Failed };

    EngineFixture();

    static QStringList engines() { return {QStringLiteral("sqlite"), QStringLiteral("firebird"), QStringLiteral("postgresql")}; }
    static QString driverOf(const QString& engine);
    /// CI=true: an engine that cannot be used fails the test instead of skipping it.
    static bool strict();

    /// The demo database of this run on that engine, created on first use.
    Status demoDatabase(const QString& engine, LocalDb::Target* target, QString* reason);
    /// A demo database of its own, for a test that changes it.
    Status freshDemoDatabase(const QString& engine, const QString& label, LocalDb::Target* target, QString* reason);
    /// Where the engine's databases would live, without creating anything (PostgreSQL: the
    /// server is started).
    Status location(const QString& engine, const QString& label, LocalDb::Target* target, QString* reason);

    /// The settings for the shared connection to reach a target, the password through an
    /// environment variable.
    QVariantMap settingsFor(const LocalDb::Target& target) const;
    /// Writes these settings (and only these) to this run's settings file and resets the
    /// shared connection, so that its next use opens from them.
    void applySettings(const QVariantMap& settings);

    QString path(const QString& name) const { return m_dir.filePath(name); }
    static constexpr const char* PasswordVariable = "LOCALDB_TEST_PASSWORD";

private:
    Status postgres(QString* reason);

    QTemporaryDir m_dir;
    QMap<QString, LocalDb::Target> m_demo;
    std::unique_ptr<PostgresCluster> m_cluster;
    bool m_clusterTried = false;
    QString m_clusterReason;
};

/// Declares `target` for the current engine row: skips the row when the engine is not here
/// (PostgreSQL outside CI), fails it when it cannot be used otherwise.
#define ENGINE_TARGET(fixture, call, target)                                                                         \
    LocalDb::Target target;                                                                                          \
    do {                                                                                                             \
        QString reason_;                                                                                             \
        const EngineFixture::Status status_ = (fixture).call;                                                        \
        if (status_ == EngineFixture::Status::Unavailable)                                                           \
            QSKIP(qPrintable(reason_));                                                                              \
        if (status_ == EngineFixture::Status::Failed)                                                                \
            QFAIL(qPrintable(reason_));                                                                              \
    } while (false)

/// Runs a statement that must not throw; a framework error fails the test with its message
/// instead of ending the whole run.
#define VERIFY_NO_ERROR(statement)                                                                                   \
    do {                                                                                                             \
        try {                                                                                                        \
            statement;                                                                                               \
        } catch (const EFrameworkError& error_) {                                                                    \
            QFAIL(qPrintable(error_.message()));                                                                     \
        }                                                                                                            \
    } while (false)
