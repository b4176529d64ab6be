/*
 * Queues rows as one flat run of values and writes them as multi-row INSERTs sized by the allowed
 * number of parameters. Nothing reaches the database until flush, so a caller must flush once more
 * after its last add. Whole batches share one prepared query; a shorter remainder gets its own.
 */
#include "BatchInsert.h"

#include <QSqlError>

#include <stdexcept>

namespace ServerDb {

// columns must not be empty, since its size is a divisor. With 999 parameters and 10 columns a
// batch holds 99 rows.
BatchInsert::BatchInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns,
                         const QStringList& placeholders, int maxParameters)
    : m_db(db)
    , m_table(table)
    , m_columns(columns)
    , m_rowText(QLatin1Char('(') + placeholders.join(QLatin1Char(',')) + QLatin1Char(')'))
    , m_rowsPerBatch(std::max(1, maxParameters / int(columns.size())))
    , m_full(db)
{
    m_pending.reserve(size_t(m_rowsPerBatch) * size_t(columns.size()));
}

QString BatchInsert::statement(int rows) const
{
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(m_table, m_columns.join(QLatin1Char(',')));
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            sql.append(QLatin1Char(','));
        sql.append(m_rowText);
    }
    return sql;
}

void BatchInsert::add(std::initializer_list<QVariant> row)
{
    // Rows are told apart by position alone, so a row with a value too few would shift all those
    // after it.
    for (const QVariant& v : row)
        m_pending.push_back(v);
}

void BatchInsert::flush()
{
    const size_t width = size_t(m_columns.size());
    const size_t batch = size_t(m_rowsPerBatch) * width;
    size_t at = 0;
    for (; m_pending.size() - at >= batch; at += batch) {
        if (!m_prepared) {
            if (!m_full.prepare(statement(m_rowsPerBatch)))
                throw std::runtime_error(QStringLiteral("%1: %2").arg(m_table, m_full.lastError().text()).toStdString());
            m_prepared = true;
        }
        write(m_full, at, m_rowsPerBatch);
    }
    if (at < m_pending.size()) {
        // With 333 rows per batch, 400 queued rows leave 67 here.
        const int rows = int((m_pending.size() - at) / width);
        QSqlQuery rest(m_db);
        if (!rest.prepare(statement(rows)))
            throw std::runtime_error(QStringLiteral("%1: %2").arg(m_table, rest.lastError().text()).toStdString());
        write(rest, at, rows);
    }
    m_pending.clear();
}

void BatchInsert::write(QSqlQuery& query, size_t from, int rows)
{
    const size_t n = size_t(rows) * size_t(m_columns.size());
    for (size_t k = 0; k < n; ++k)
        query.bindValue(int(k), m_pending[from + k]);
    if (!query.exec())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(m_table, query.lastError().text()).toStdString());
    // Counts rows once their statement has succeeded, not when they are queued.
    m_count += rows;
}

} // namespace ServerDb
