/*
 * Checks the text form of a string list: values in single quotes, separated by bare commas, with a
 * quote inside a value doubled. One table serves both directions, so what the formatter writes
 * must parse back to the same list. A second table holds near misses that the parser must refuse
 * by returning an empty optional.
 */
#include "wire/ListText.h"

#include <QTest>

class tst_ListText : public QObject {
    Q_OBJECT

private slots:
    void format_data();
    void format();
    // Borrows the table of format(), so a row added there is also tested in the reading direction.
    void parseGivesBackWhatFormatWrote_data() { format_data(); }
    void parseGivesBackWhatFormatWrote();
    void parseRefusesMalformed_data();
    void parseRefusesMalformed();
};

void tst_ListText::format_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("text");
    // An empty list is the empty text, while a list with one empty value is '' (see "empty
    // value"); the two must stay distinct.
    QTest::newRow("empty list") << QStringList() << "";
    QTest::newRow("one value") << QStringList{"0001"} << "'0001'";
    QTest::newRow("two values") << QStringList{"0001", "0002"} << "'0001','0002'";
    QTest::newRow("quote inside") << QStringList{"D'Ávila"} << "'D''Ávila'";
    // The outer two quotes enclose the value and the inner two stand for the single quote in it.
    QTest::newRow("only a quote") << QStringList{"'"} << "''''";
    QTest::newRow("comma inside") << QStringList{"a,b", "c"} << "'a,b','c'";
    QTest::newRow("empty value") << QStringList{""} << "''";
    QTest::newRow("blanks kept") << QStringList{" 1 ", "000001-0002"} << "' 1 ','000001-0002'";
    QTest::newRow("hostile") << QStringList{"'); DROP TABLE PREVENDA; --"} << "'''); DROP TABLE PREVENDA; --'";
}

void tst_ListText::format()
{
    QFETCH(QStringList, values);
    QFETCH(QString, text);
    QCOMPARE(Wire::formatListText(values), text);
}

void tst_ListText::parseGivesBackWhatFormatWrote()
{
    QFETCH(QStringList, values);
    QFETCH(QString, text);
    const std::optional<QStringList> parsed = Wire::parseListText(text);
    QVERIFY(parsed.has_value());
    QCOMPARE(*parsed, values);
}

void tst_ListText::parseRefusesMalformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bare value") << "0001";
    QTest::newRow("unclosed quote") << "'0001";
    QTest::newRow("lone quote") << "'";
    // Blanks are kept inside quotes but refused outside them, even after a comma.
    QTest::newRow("blank after comma") << "'0001', '0002'";
    QTest::newRow("blank before") << " '0001'";
    QTest::newRow("blank after") << "'0001' ";
    QTest::newRow("trailing comma") << "'0001',";
    QTest::newRow("leading comma") << ",'0001'";
    QTest::newRow("double comma") << "'0001',,'0002'";
    // The quote after D closes the value, and the next character is then neither a comma nor the
    // end.
    QTest::newRow("quote inside not doubled") << "'D'Ávila'";
    QTest::newRow("double quotes") << "\"0001\"";
    QTest::newRow("semicolon separator") << "'0001';'0002'";
    QTest::newRow("hostile unquoted") << "'0001'); DROP TABLE PREVENDA; --";
    QTest::newRow("only a comma") << ",";
}

void tst_ListText::parseRefusesMalformed()
{
    QFETCH(QString, text);
    QVERIFY(!Wire::parseListText(text).has_value());
}

QTEST_APPLESS_MAIN(tst_ListText)
#include "tst_ListText.moc"
