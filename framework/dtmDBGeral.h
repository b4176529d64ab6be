#pragma once

#include "FrameworkExport.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>

/// The shared data module: the local database connection that every query of the suite uses,
/// opened from the settings ("database/..." keys) at first use.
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

    // The connection objects by their names: ADO connection, InterBase database and transaction.
    QObject* adcGeral;
    QObject* dtbGeral;
    QObject* ibtGeral;

private:
    TdtmDBGeral();
    void open();
};
