/*
 * Sends single rows through PacketRows into a Wire::PacketWriter and looks at the JSON or the
 * exception that comes out. TextRow plays the database and the four fields stand for the packet's
 * column types, matched to the cells by position. Good values are compared as the text of the
 * "rows" array. For bad ones the exception's type tells whose fault it is: DbFailure when the
 * stored value is not of its column's kind, WireError when the packet cannot carry it.
 */
#include "PacketRows.h"

#include "wire/WireError.h"

#include <QTest>

#include <charconv>
#include <optional>

namespace {

/// A statement's row as a database hands it over: texts, null where the optional is empty,
/// numbers read from the text as PostgreSQL's are.
class TextRow : public DbRow {
public:
    explicit TextRow(std::vector<std::optional<std::string>> cells) : m_cells(std::move(cells)) {}
    bool isNull(int column) const override { return !m_cells[size_t(column)]; }
    // Dereferences the optional, as number() does too, so isNull() must be asked first.
    std::string_view text(int column) const override { return *m_cells[size_t(column)]; }
    bool number(int column, double* value) const override
    {
        const std::string& t = *m_cells[size_t(column)];
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *value);
        // The whole text has to be a number: "12abc" stops at the "a" and is refused. "inf" and
        // "-0" are accepted by from_chars and arrive as an infinity and a negative zero.
        return ec == std::errc() && end == t.data() + t.size();
    }

private:
    std::vector<std::optional<std::string>> m_cells;
};

const QVector<TPacketField> fields = {TPacketField{QStringLiteral("NMPRODUTO"), TFieldType::String, 10},
                                      TPacketField{QStringLiteral("VRUNITARIO"), TFieldType::Float, 0},
                                      TPacketField{QStringLiteral("QTITEM"), TFieldType::Integer, 0},
                                      TPacketField{QStringLiteral("DTHRVENDA"), TFieldType::DateTime, 0}};

std::string rowsText(const std::string& packet)
{
    // Takes "rows" to be the packet's last member. The key and its colon are 7 characters, and the
    // eighth one subtracted is the closing brace: from {"fields":[],"rows":[[1]]}, 26 characters
    // with the key at 13, it returns the 5 characters [[1]].
    const size_t start = packet.find("\"rows\":");
    return packet.substr(start + 7, packet.size() - start - 8);
}

} // namespace

Q_DECLARE_METATYPE(std::vector<std::optional<std::string>>)

class tst_PacketRows : public QObject {
    Q_OBJECT

private slots:
    void storedValuesGoOutInTheWireForm_data();
    void storedValuesGoOutInTheWireForm();
    void storedValuesOfTheWrongKindAreTheDatabasesFault_data();
    void storedValuesOfTheWrongKindAreTheDatabasesFault();
};

void tst_PacketRows::storedValuesGoOutInTheWireForm_data()
{
    using Cells = std::vector<std::optional<std::string>>;
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("plain") << Cells{"Pizza", "12.5", "3", "2026-12-18 10:15:00"}
                           << QByteArray(R"([["Pizza",12.5,3,"2026-12-18T10:15:00"]])");
    // PostgreSQL writes a negative zero "-0": it must stay a float on the wire.
    QTest::newRow("minus zero") << Cells{"x", "-0", "0", "2026-01-01T00:00:00"}
                                << QByteArray(R"([["x",-0.0,0,"2026-01-01T00:00:00"]])");
    QTest::newRow("fraction of a second to milliseconds") << Cells{"x", "1", "1", "2026-01-01 08:00:00.5"}
                                                          << QByteArray(R"([["x",1,1,"2026-01-01T08:00:00.500"]])");
    // Under America/Sao_Paulo this hour never showed on clocks; the order says it, so it travels.
    QTest::newRow("daylight-saving gap as written") << Cells{"x", "1", "1", "2018-11-04 00:30:00"}
                                                    << QByteArray(R"([["x",1,1,"2018-11-04T00:30:00"]])");
    // One null for each of the four types: none may reach text() or number(), which have no value
    // to give.
    QTest::newRow("nulls") << Cells{std::nullopt, std::nullopt, std::nullopt, std::nullopt} << QByteArray("[[null,null,null,null]]");
    // A lone E9 byte is no complete UTF-8 sequence. It goes out as the replacement character, EF
    // BF BD, and the row is kept.
    QTest::newRow("not UTF-8") << Cells{"caf\xe9", "1", "1", std::nullopt} << QByteArray("[[\"caf\xef\xbf\xbd\",1,1,null]]");
}

void tst_PacketRows::storedValuesGoOutInTheWireForm()
{
    using Cells = std::vector<std::optional<std::string>>;
    QFETCH(Cells, cells);
    QFETCH(QByteArray, wire);
    std::string out;
    Wire::PacketWriter writer(out, fields);
    PacketRows rows(writer);
    rows.row(TextRow(cells));
    // Closes the array and the object; rowsText() counts on that last brace.
    writer.finish();
    QCOMPARE(QByteArray::fromStdString(rowsText(out)), wire);
}

void tst_PacketRows::storedValuesOfTheWrongKindAreTheDatabasesFault_data()
{
    using Cells = std::vector<std::optional<std::string>>;
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<bool>("databaseFault"); // else the packet cannot carry it
    QTest::addColumn<QString>("mentions");

    QTest::newRow("text in a float column") << Cells{"x", "abc", "1", std::nullopt} << true << "VRUNITARIO";
    // The text reads well as the number 1.5; it is the integer column that cannot take it.
    QTest::newRow("fraction in an integer column") << Cells{"x", "1", "1.5", std::nullopt} << true << "QTITEM";
    QTest::newRow("day that does not exist") << Cells{"x", "1", "1", "2026-02-30 10:00:00"} << true << "DTHRVENDA";
    // Eleven characters for a field of size 10.
    QTest::newRow("text longer than its column") << Cells{"12345678901", "1", "1", std::nullopt} << false << "NMPRODUTO";
    // Reading "inf" succeeds, so the database is not blamed; JSON has no way to write an infinity.
    QTest::newRow("infinite number") << Cells{"x", "inf", "1", std::nullopt} << false << "VRUNITARIO";
}

void tst_PacketRows::storedValuesOfTheWrongKindAreTheDatabasesFault()
{
    using Cells = std::vector<std::optional<std::string>>;
    QFETCH(Cells, cells);
    QFETCH(bool, databaseFault);
    QFETCH(QString, mentions);
    std::string out;
    Wire::PacketWriter writer(out, fields);
    PacketRows rows(writer);
    try {
        rows.row(TextRow(cells));
        // Reached only when row() threw nothing.
        QFAIL("a value of the wrong kind was written");
    } catch (const DbFailure& e) {
        // The type caught must be the one the case expects, and the message must name the column
        // at fault.
        QVERIFY2(databaseFault, qPrintable(e.detail()));
        QVERIFY2(e.detail().contains(mentions), qPrintable(e.detail()));
    } catch (const Wire::WireError& e) {
        QVERIFY2(!databaseFault, qPrintable(e.message()));
        QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
    }
}

QTEST_APPLESS_MAIN(tst_PacketRows)
#include "tst_PacketRows.moc"
