#pragma once

#include "FrameworkExport.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>

/// The shared data module: the local database connection that every query of the suite uses,
/// opened from the settings ("database/..." keys) at first use. SQLite runs the statements' NVL
/// as its own IFNULL (TADOIBQuery's SQLite dialect); Firebird opens a local file with the embedded
/// engine (or host:path through a server), always in UTF8; PostgreSQL takes host, port and user
/// from the settings and its password only from an environment variable or a private file.
class FW_API TdtmDBGeral : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ConnectionName = "dtmDBGeral";

    static TdtmDBGeral& instance();

    /// The open connection; an EFrameworkError naming the setting to fix when it cannot open.
    QSqlDatabase database();
    void ensureOpen(QSqlDatabase& database);
    /// Closes the connection; the next use opens it again from the settings.
    void reset();

    /// A message for the user with the database's own reason.
    static QString describe(const QString& what, const QSqlError& error);

    /// The first line of a password file. An EFrameworkError naming "database/password-file"
    /// when it cannot be read or when others than its owner may read or change it (on Windows as
    /// far as Qt's NTFS permission lookup shows: the file's group and Everyone).
    static QString readPasswordFile(const QString& path);

    // The connection objects by their names: ADO connection, InterBase database and transaction.
    QObject* adcGeral;
    QObject* dtbGeral;
    QObject* ibtGeral;

private:
    struct Shared; // the application context's one instance
    TdtmDBGeral();
    void open();
};
