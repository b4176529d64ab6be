#include "ThreadConnections.h"

#include <QSqlError>

#include <atomic>

namespace {

std::atomic<int> g_nextConnection{0};

/// The calling thread's connection name; removing the connection at thread end keeps Qt from
/// warning about connections still in use.
struct Slot {
    QString name;
    ~Slot() { close(); }
    void close()
    {
        if (name.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        name.clear();
    }
};

thread_local Slot t_slot;

} // namespace

QSqlDatabase ThreadConnections::get(bool* fresh)
{
    if (fresh)
        *fresh = false;
    if (!t_slot.name.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(t_slot.name, false);
        if (db.isOpen())
            return db;
        t_slot.close();
    }
    if (fresh)
        *fresh = true;
    const QString name = QStringLiteral("appserver-%1").arg(g_nextConnection.fetch_add(1));
    QSqlDatabase db = m_config.open(name, true);
    t_slot.name = name;
    if (!db.isOpen()) {
        const QString detail = db.lastError().text();
        db = QSqlDatabase();
        t_slot.close();
        throw DbFailure(detail.isEmpty() ? QStringLiteral("o banco não abriu") : detail);
    }
    return db;
}

void ThreadConnections::discard()
{
    t_slot.close();
}
