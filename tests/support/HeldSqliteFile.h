#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

/// Another program's transaction on an SQLite file: while it lasts, nobody reads the file, and
/// a reader waits (up to its busy time-out) for it to end.
class HeldSqliteFile {
public:
    explicit HeldSqliteFile(const QString& file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        QSqlQuery q(db);
        m_held = db.open() && q.exec(QStringLiteral("BEGIN EXCLUSIVE")) && q.exec(QStringLiteral("UPDATE FILIAL SET NMFILIAL = NMFILIAL"));
        if (!m_held)
            m_error = q.lastError().text() + db.lastError().text();
    }
    ~HeldSqliteFile()
    {
        release();
        QSqlDatabase::removeDatabase(m_name);
    }
    HeldSqliteFile(const HeldSqliteFile&) = delete;
    HeldSqliteFile& operator=(const HeldSqliteFile&) = delete;

    bool isHeld() const { return m_held; }
    QString errorString() const { return m_error; }
    void release()
    {
        if (!m_held)
            return;
        m_held = false;
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }

private:
    const QString m_name = QStringLiteral("mantido");
    bool m_held = false;
    QString m_error;
};
