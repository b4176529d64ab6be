#pragma once

#include "ServerSchema.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>

/// The demo data of the server database: the shared branches and clients of DemoCatalog, plus
/// consumers, operators, products, receipt kinds, delivery orders with their items and
/// receipts. The same options always give the same rows.
namespace ServerDb {

struct DemoOptions {
    int orders = 800; // delivery orders in all, spread over the branches (200 each by default)
    QDate lastDay; // the newest orders fall on this day; invalid: today
    /// The moment the demo is made: no order and no receipt is later. Invalid: the end of
    /// lastDay when it is given (so that a day gives the same rows at any hour), else now.
    QDateTime madeAt;
    /// Told how many orders are made so far, of how many: every hundredth of them (every one of
    /// a demo under a hundred orders), and at the last. None: nobody is told.
    std::function<void(int made, int total)> progress = nullptr;
};

struct DemoSummary {
    qint64 orders = 0;
    qint64 items = 0;
    qint64 receipts = 0;
    qint64 consumers = 0;
};

/// Creates the schema and fills it, all in one transaction: on any failure (a full disk) the
/// database is left as it was, without the tables. Returns an error text, empty on success.
QString createDemo(QSqlDatabase& db, Dialect dialect, const DemoOptions& options, DemoSummary* summary = nullptr);

/// True when the database has a branch: a database with the tables and no branch at all is
/// one whose filling stopped half-way, or that nobody filled.
bool hasRows(const QSqlDatabase& db);

/// Text of a stored date and time, "YYYY-MM-DD HH:MM:SS" plus ".mmm" when the milliseconds
/// are not zero (the SQLite form; PostgreSQL reads it as a TIMESTAMP literal).
QString storedDateTime(const QDate& date, int secondsOfDay, int ms);

} // namespace ServerDb
