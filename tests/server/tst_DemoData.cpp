// The demo's orders as a user reads them: nothing later than the moment the demo was made, the
// receipts paying each order to the cent, change asked for a bill above the total, and the
// same options giving the same rows.

#include "DemoData.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using ServerDb::DemoOptions;

namespace {

/// A demo database of its own, made with the options.
class DemoFile {
public:
    // The counter gives each object its own connection name, demo1, demo2 and so on, so two demos
    // can be open in one test.
    explicit DemoFile(const DemoOptions& options)
        : m_name(QStringLiteral("demo%1").arg(++s_count))
    {
        // The local handle ends with the constructor, but the connection stays registered under
        // its name, where query() finds it. A failure is kept as text instead of thrown, so a test
        // checks error() before it reads rows.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_dir.filePath(QStringLiteral("server.sqlite")));
        if (!db.open())
            m_error = QStringLiteral("não abriu");
        else
            m_error = ServerDb::createDemo(db, ServerDb::Dialect::SQLite, options);
    }
    // The body runs before the members are destroyed, so the connection is dropped before m_dir
    // deletes the folder with its file. Queries taken from the demo must be gone by then; those
    // declared after it in a test are, as locals are destroyed in reverse order.
    ~DemoFile() { QSqlDatabase::removeDatabase(m_name); }
    QString error() const { return m_error; }
    QSqlQuery query(const QString& sql) const
    {
        // SQL that fails only prints a warning and returns a query without rows. A loop over it
        // simply ends, which is why the tests also ask for a minimum number of rows.
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql))
            qWarning("%s", qPrintable(sql));
        return q;
    }

private:
    static inline int s_count = 0;
    QTemporaryDir m_dir;
    QString m_name;
    QString m_error;
};

/// The items' total of every order, by branch and number, as the screen sums it.
QHash<QString, double> itemTotals(const DemoFile& demo)
{
    QHash<QString, double> totals;
    QSqlQuery q = demo.query(QStringLiteral("SELECT CDFILIAL, NRSEQVENDAPV, QTPRODVENDPV, VRUNITVENDPV, VRUNITCLIEPV FROM ITPREVENDA"));
    // Both unit prices count: 2 items at 10.00 and 1.50 add 23.00 to their order. A key seen for
    // the first time starts at zero.
    while (q.next())
        totals[q.value(0).toString() + q.value(1).toString()] += q.value(2).toDouble() * (q.value(3).toDouble() + q.value(4).toDouble());
    return totals;
}

// Rounds instead of cutting off: 19.99 * 100 comes out just below 1999 in a double, and a plain
// cast would lose a cent. Comparing whole cents also hides the drift of long sums.
qint64 cents(double value)
{
    return std::llround(value * 100);
}

} // namespace

class DemoDataTest : public QObject {
    Q_OBJECT

private slots:
    void nothingIsLaterThanTheMomentTheDemoWasMade_data();
    void nothingIsLaterThanTheMomentTheDemoWasMade();
    void receiptsPayTheItemsToTheCent();
    void changeIsAskedForABillAboveTheTotal();
    void sameOptionsGiveTheSameRows();
};

void DemoDataTest::nothingIsLaterThanTheMomentTheDemoWasMade_data()
{
    QTest::addColumn<QDate>("lastDay");
    QTest::addColumn<QDateTime>("madeAt");
    QTest::addColumn<QDateTime>("latest");
    const QDate day(2026, 12, 18);
    QTest::newRow("a day: its end") << day << QDateTime() << QDateTime(day, QTime(23, 59, 59));
    QTest::newRow("made in the morning") << day << QDateTime(day, QTime(8, 15)) << QDateTime(day, QTime(8, 15));
    QTest::newRow("made just after midnight") << day << QDateTime(day, QTime(0, 5)) << QDateTime(day, QTime(0, 5));
    // An invalid latest means the limit is not known yet; the test takes the clock for it.
    QTest::newRow("made now") << QDate() << QDateTime() << QDateTime();
}

void DemoDataTest::nothingIsLaterThanTheMomentTheDemoWasMade()
{
    QFETCH(QDate, lastDay);
    QFETCH(QDateTime, madeAt);
    QFETCH(QDateTime, latest);
    const DemoFile demo({800, lastDay, madeAt});
    QVERIFY2(demo.error().isEmpty(), qPrintable(demo.error()));
    // The clock is read after the demo is finished, so a row stamped while it was being made is
    // still within the limit.
    if (!latest.isValid())
        latest = QDateTime::currentDateTime();
    // The text has a fixed width and runs from year to millisecond, so comparing it as text orders
    // values of the same form by time.
    const QString limit = latest.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    for (const auto& [table, column] : {std::pair{"PREVENDA", "DTVENDAPV"}, std::pair{"MOVCAIXATMP", "DTHRINCMOV2"}}) {
        QSqlQuery q = demo.query(QStringLiteral("SELECT COUNT(*), MAX(%2) FROM %1 WHERE %2 > '%3'").arg(QLatin1String(table), QLatin1String(column), limit));
        // An aggregate without grouping gives one row even when nothing matches, so a missing row
        // means that the SQL failed.
        QVERIFY(q.next());
        QVERIFY2(q.value(0).toInt() == 0, qPrintable(QStringLiteral("%1 rows of %2 after %3, the last at %4").arg(q.value(0).toInt()).arg(QLatin1String(table), limit, q.value(1).toString())));
    }
    // The orders still spread up to that day.
    QSqlQuery q = demo.query(QStringLiteral("SELECT COUNT(*) FROM PREVENDA WHERE DTVENDAPV >= '%1'").arg(latest.date().addDays(-2).toString(Qt::ISODate)));
    QVERIFY(q.next());
    // Without this an empty table would pass the check above. For 18 December the count starts at
    // the 16th.
    QVERIFY(q.value(0).toInt() > 0);
}

// What came in, less the change given back, plus what went on the client's account, is what the
// items cost, for every order paid whose receipts all carry a value.
void DemoDataTest::receiptsPayTheItemsToTheCent()
{
    const DemoFile demo({800, QDate(2026, 12, 18), {}});
    QVERIFY2(demo.error().isEmpty(), qPrintable(demo.error()));
    const QHash<QString, double> items = itemTotals(demo);
    QHash<QString, double> paid;
    QSet<QString> withoutValue;
    QSet<QString> withEntry;
    QSqlQuery q = demo.query(QStringLiteral("SELECT CDFILIAL, NRSEQVENDAPV, IDTIPOMOVIVE2, VRMOVIVEND2 FROM MOVCAIXATMP"));
    while (q.next()) {
        const QString order = q.value(0).toString() + q.value(1).toString();
        const QString type = q.value(2).toString();
        // One receipt without a value leaves the order's sum unknown, so the whole order is
        // skipped later, whatever its other receipts say.
        if (q.value(3).isNull()) {
            withoutValue.insert(order);
            continue;
        }
        const double value = q.value(3).toDouble();
        // An entry of 50.00 less 7.50 of type S leaves 42.50 to match the items. Type T adds to
        // the sum but does not mark the order, so an order with T alone is not checked.
        if (type == QLatin1String("E")) {
            paid[order] += value;
            withEntry.insert(order);
        } else if (type == QLatin1String("S")) {
            paid[order] -= value;
        } else if (type == QLatin1String("T")) {
            paid[order] += value;
        }
    }
    QStringList off;
    int checked = 0;
    for (const QString& order : std::as_const(withEntry)) {
        if (withoutValue.contains(order))
            continue;
        ++checked;
        if (cents(paid.value(order)) != cents(items.value(order)))
            off.append(QStringLiteral("%1: %2 for %3").arg(order).arg(paid.value(order), 0, 'f', 2).arg(items.value(order), 0, 'f', 2));
    }
    // Guards against passing because hardly any order was left to compare.
    QVERIFY(checked > 400);
    QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("%1 orders off: %2").arg(off.size()).arg(off.mid(0, 5).join(QStringLiteral("; ")))));
}

// The LIKE picks up every note with the word, and the stricter pattern must then match each one,
// so a note worded otherwise fails. For "Troco para R$ 50,00" the captured 50 must exceed the
// items' total: 42.50 passes, exactly 50.00 does not.
void DemoDataTest::changeIsAskedForABillAboveTheTotal()
{
    const DemoFile demo({800, QDate(2026, 12, 18), {}});
    QVERIFY2(demo.error().isEmpty(), qPrintable(demo.error()));
    const QHash<QString, double> items = itemTotals(demo);
    static const QRegularExpression asked(QStringLiteral("Troco para R\\$ (\\d+),00"));
    int notes = 0;
    QSqlQuery q = demo.query(QStringLiteral("SELECT CDFILIAL, NRSEQVENDAPV, DSOBSVENDAPV FROM PREVENDA WHERE DSOBSVENDAPV LIKE '%Troco%'"));
    while (q.next()) {
        const QRegularExpressionMatch match = asked.match(q.value(2).toString());
        QVERIFY(match.hasMatch());
        const double total = items.value(q.value(0).toString() + q.value(1).toString());
        QVERIFY2(match.captured(1).toInt() > total, qPrintable(QStringLiteral("%1 for %2").arg(match.captured(0)).arg(total, 0, 'f', 2)));
        ++notes;
    }
    QVERIFY2(notes >= 5, qPrintable(QString::number(notes)));
}

void DemoDataTest::sameOptionsGiveTheSameRows()
{
    // The moment is fixed along with the day, so neither demo depends on the clock.
    const DemoOptions options{300, QDate(2026, 12, 18), QDateTime(QDate(2026, 12, 18), QTime(15, 30))};
    const auto digest = [](const DemoFile& demo) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const char* table : {"PREVENDA", "ITPREVENDA", "MOVCAIXATMP", "CONSUMIDOR", "PRODUTO"}) {
            // Sorting by the first three columns keeps the digest from depending on the order in
            // which SQLite happens to return rows.
            QSqlQuery q = demo.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(QLatin1String(table)));
            while (q.next()) {
                // The separator after each value keeps column borders in the digest: "ab" then "c"
                // hashes differently from "a" then "bc".
                for (int c = 0; c < q.record().count(); ++c)
                    hash.addData(q.value(c).toString().toUtf8() + '\x1f');
            }
        }
        return hash.result();
    };
    const DemoFile first(options);
    const DemoFile second(options);
    QVERIFY(first.error().isEmpty() && second.error().isEmpty());
    QCOMPARE(digest(first), digest(second));
}

QTEST_MAIN(DemoDataTest)
#include "tst_DemoData.moc"
