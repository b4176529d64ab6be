#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace ServerDb {

/// Inserts rows into one table many at a time: one multi-row INSERT per batch, prepared once,
/// every value bound. A round trip per row would make a million orders take an hour on
/// PostgreSQL; a few hundred rows per statement makes it minutes.
class BatchInsert {
public:
    /// placeholders: one per column, "?" or an expression around it such as "CAST(? AS TIMESTAMP)".
    BatchInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                const QStringList& placeholders, int maxParameters);

    /// Queues one row, one value per column.
    void add(std::initializer_list<QVariant> row);
    /// True when a whole batch is queued. The caller flushes, so that it decides the order in
    /// which tables are written (orders before the items that refer to them).
    bool full() const { return m_pending.size() >= size_t(m_rowsPerBatch) * size_t(m_columns.size()); }
    /// Writes everything queued. Throws std::runtime_error.
    void flush();
    qint64 count() const { return m_count; }

private:
    QString statement(int rows) const;
    void write(QSqlQuery& query, size_t from, int rows);

    QSqlDatabase m_db;
    QString m_table;
    QStringList m_columns;
    QString m_rowText;
    int m_rowsPerBatch;
    QSqlQuery m_full;
    bool m_prepared = false;
    std::vector<QVariant> m_pending;
    qint64 m_count = 0;
};

} // namespace ServerDb
