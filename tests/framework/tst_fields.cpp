// The text of a field: text, date-time and float fields, display and edit formats, text handlers.

#include "PacketFor.h"

#include "ClientDataSet.h"
#include "Field.h"
#include "Formats.h"

#include <QtTest>

using namespace TestPackets;

namespace {

/// A one-row data set with one field of each kind; the row's values are given per test.
struct OneRow {
    // Has to stay the first member, because the field initialisers below take its address.
    TClientDataSet cds;
    TField* text = new TField(&cds, QStringLiteral("NMCLIENTE"), TFieldType::String, 20);
    TField* when = new TField(&cds, QStringLiteral("DTVENDAPV"), TFieldType::DateTime);
    TField* amount = new TField(&cds, QStringLiteral("QTPRODVENDPV"), TFieldType::Float);

    // Replaces the whole data set, so a test may call it again for another row. Formats and
    // handlers belong to the field objects and stay in force across loads. The values must follow
    // the order of the columns.
    void load(const QVariant& textValue, const QVariant& whenValue, const QVariant& amountValue)
    {
        cds.SetData(packet({column(QStringLiteral("NMCLIENTE"), TFieldType::String, 20),
                            column(QStringLiteral("DTVENDAPV"), TFieldType::DateTime),
                            column(QStringLiteral("QTPRODVENDPV"), TFieldType::Float)},
                           {{textValue, whenValue, amountValue}}));
    }
};

} // namespace

class TestFields : public QObject {
    Q_OBJECT

private slots:
    // Tests change the user locale, which outlives the test that set it. This runs after each test
    // function and each data row, even a failed one, so the order of the tests does not matter.
    void cleanup() { ResetUserLocale(); }

    void textFieldGivesItsCharacters();
    void nullGivesEmptyTextForEveryType();
    void dateTimeTextFollowsUserLocale_data();
    void dateTimeTextFollowsUserLocale();
    void longTimeCarriesNoTimeZone();
    void floatTextUsesDisplayAndEditFormats_data();
    void floatTextUsesDisplayAndEditFormats();
    void commaTwoPlacesFormatReadsAsDecimals_data();
    void commaTwoPlacesFormatReadsAsDecimals();
    void textHandlerGivesDisplayAndEditText();
    void asStringIgnoresTextHandlerAndFormats();
};

void TestFields::textFieldGivesItsCharacters()
{
    // With no format and no handler, the three ways to read the text must agree, accents included.
    OneRow row;
    row.load(QStringLiteral("José da Silva"), null(), null());
    QCOMPARE(row.text->Text(), QStringLiteral("José da Silva"));
    QCOMPARE(row.text->DisplayText(), QStringLiteral("José da Silva"));
    QCOMPARE(row.text->AsString(), QStringLiteral("José da Silva"));
}

void TestFields::nullGivesEmptyTextForEveryType()
{
    SetUserLocale(QLocale(QStringLiteral("pt_BR")));
    OneRow row;
    // The format is there to catch a null treated as zero, which would show as "0,000". A null
    // must give empty text in spite of it.
    row.amount->DisplayFormat = QStringLiteral("0.000");
    row.load(null(), null(), null());
    for (TField* field : {row.text, row.when, row.amount}) {
        QVERIFY(field->IsNull());
        QCOMPARE(field->Text(), QString());
        QCOMPARE(field->DisplayText(), QString());
        QCOMPARE(field->AsString(), QString());
    }
    // A null reads as 0.0 as a number, so only IsNull() tells it from a stored zero.
    QCOMPARE(row.amount->AsFloat(), 0.0);
}

void TestFields::dateTimeTextFollowsUserLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("expected");

    const QDate date(2026, 12, 17);
    QTest::newRow("pt_BR date and time") << "pt_BR" << QDateTime(date, QTime(9, 5, 0)) << "17/12/2026 09:05:00";
    QTest::newRow("pt_BR afternoon") << "pt_BR" << QDateTime(date, QTime(18, 30, 59)) << "17/12/2026 18:30:59";
    // A time of exactly 00:00:00 is left out of the text. The next row shows that a single second
    // brings the whole time back.
    QTest::newRow("pt_BR midnight leaves time out") << "pt_BR" << QDateTime(date, QTime(0, 0)) << "17/12/2026";
    QTest::newRow("pt_BR one second after midnight") << "pt_BR" << QDateTime(date, QTime(0, 0, 1)) << "17/12/2026 00:00:01";
    // The order of day and month, the length of the year and the AM mark all come from the locale,
    // so the same date reads quite differently from the pt_BR rows.
    QTest::newRow("en_US date and time") << "en_US" << QDateTime(date, QTime(9, 5, 0)) << "12/17/26 9:05:00 AM";
    QTest::newRow("en_US midnight leaves time out") << "en_US" << QDateTime(date, QTime(0, 0)) << "12/17/26";
}

void TestFields::dateTimeTextFollowsUserLocale()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, value);
    QFETCH(QString, expected);

    SetUserLocale(QLocale(locale));
    OneRow row;
    row.load(QStringLiteral("x"), value, 1.0);
    QCOMPARE(row.when->DisplayText(), expected);
    QCOMPARE(row.when->Text(), expected);
    QCOMPARE(row.when->AsString(), expected);
    // The plain function must give the same text as the field, so code may use either one.
    QCOMPARE(DateTimeToStr(value), expected);
}

void TestFields::longTimeCarriesNoTimeZone()
{
    for (const char* name : {"pt_BR", "en_US", "de_DE"}) {
        SetUserLocale(QLocale(QLatin1String(name)));
        const QString pattern = LongTimeFormat();
        // In Qt time patterns "t" stands for the time zone, which the long format of many locales
        // ends with. The last check makes sure that no blank is left where it stood.
        QVERIFY2(!pattern.contains(QLatin1Char('t')), qPrintable(pattern));
        QVERIFY2(pattern.contains(QLatin1String("ss")), qPrintable(pattern));
        QVERIFY2(pattern == pattern.trimmed(), qPrintable(pattern));
    }
}

void TestFields::floatTextUsesDisplayAndEditFormats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("displayFormat");
    QTest::addColumn<QString>("editFormat");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("edit");

    // The point in the format only marks where the decimals start; the sign drawn is the locale's.
    // So 2.5 becomes "2,500" here and "2.500" in en_US.
    QTest::newRow("quantity pt_BR") << "pt_BR" << "0.000" << "0.000" << 2.5 << "2,500" << "2,500";
    QTest::newRow("quantity en_US") << "en_US" << "0.000" << "0.000" << 2.5 << "2.500" << "2.500";
    // The comma in "#,##0.00" asks for thousands grouping. The edit format has none, so 1234.5 is
    // shown as "1.234,50" and edited as "1234,50".
    QTest::newRow("edit format differs") << "pt_BR" << "#,##0.00" << "0.00" << 1234.5 << "1.234,50" << "1234,50";
    // An empty edit format means the display format is used, so the grouping point appears in the
    // edit text as well.
    QTest::newRow("edit falls back to display") << "pt_BR" << "#,##0.00" << "" << 1234.5 << "1.234,50" << "1.234,50";
    QTest::newRow("no format") << "pt_BR" << "" << "" << 11.75 << "11,75" << "11,75";
    QTest::newRow("no format en_US") << "en_US" << "" << "" << 11.75 << "11.75" << "11.75";
    // Without a format no decimals are added, so 3.0 is plain "3", while 11.75 keeps both of its
    // places.
    QTest::newRow("no format whole number") << "pt_BR" << "" << "" << 3.0 << "3" << "3";
}

void TestFields::floatTextUsesDisplayAndEditFormats()
{
    QFETCH(QString, locale);
    QFETCH(QString, displayFormat);
    QFETCH(QString, editFormat);
    QFETCH(double, value);
    QFETCH(QString, display);
    QFETCH(QString, edit);

    SetUserLocale(QLocale(locale));
    OneRow row;
    row.amount->DisplayFormat = displayFormat;
    row.amount->EditFormat = editFormat;
    row.load(QStringLiteral("x"), null(), value);
    QCOMPARE(row.amount->DisplayText(), display);
    QCOMPARE(row.amount->Text(), edit);
}

void TestFields::commaTwoPlacesFormatReadsAsDecimals_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<QString>("literal");

    // The field takes "0,00" as two decimals and gives "11,75". FormatFloat sees a grouping comma
    // and three required digits with no decimals, so 11.75 rounds to 12 and is filled up to "012".
    QTest::newRow("pt_BR") << "pt_BR" << 11.75 << "11,75" << "012";
    QTest::newRow("en_US") << "en_US" << 11.75 << "11.75" << "012";
    // Three required digits turn a zero into "000" in FormatFloat, while the field still shows
    // "0,00".
    QTest::newRow("zero") << "pt_BR" << 0.0 << "0,00" << "000";
    // FormatFloat rounds the half upwards, from 1234.5 to 1235, and groups it as "1.235". The
    // field keeps its two decimals and adds no grouping.
    QTest::newRow("thousands") << "pt_BR" << 1234.5 << "1234,50" << "1.235";
}

void TestFields::commaTwoPlacesFormatReadsAsDecimals()
{
    // A field format "0,00" was drawn as two decimals in a comma-decimal locale; the field's own
    // text shows it so, while FormatFloat keeps to the notation: grouping, no decimals.
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, fieldText);
    QFETCH(QString, literal);

    SetUserLocale(QLocale(locale));
    OneRow row;
    row.amount->DisplayFormat = QStringLiteral("0,00");
    row.amount->EditFormat = QStringLiteral("0,00");
    row.load(QStringLiteral("x"), null(), value);
    QCOMPARE(row.amount->DisplayText(), fieldText);
    QCOMPARE(row.amount->Text(), fieldText);
    // Both readings are checked side by side on the same value, so a change that brings
    // FormatFloat in line with the field, or the other way round, fails here.
    QCOMPARE(FormatFloat(QStringLiteral("0,00"), value), literal);
}

void TestFields::textHandlerGivesDisplayAndEditText()
{
    OneRow row;
    QList<bool> asked;
    // Once set, the handler alone decides the text. It still reaches the stored value through
    // AsString(), which does not call the handler and so cannot loop back into it.
    row.text->OnGetText = [&](TField* sender, QString& text, bool displayText) {
        QCOMPARE(sender, row.text);
        QVERIFY(text.isEmpty()); // the caller starts it empty
        asked.append(displayText);
        if (sender->AsString() == QLatin1String("P"))
            text = QStringLiteral("Pe.");
    };
    row.load(QStringLiteral("P"), null(), null());
    QCOMPARE(row.text->DisplayText(), QStringLiteral("Pe."));
    QCOMPARE(row.text->Text(), QStringLiteral("Pe."));
    // DisplayText() passes true and Text() passes false, in the order of the two calls above.
    // Exactly two entries also show that loading the row does not call the handler.
    QCOMPARE(asked, (QList<bool>{true, false}));

    // A handler that leaves the text alone gives an empty text, even for a value.
    row.load(QStringLiteral("X"), null(), null());
    QCOMPARE(row.text->DisplayText(), QString());
}

void TestFields::asStringIgnoresTextHandlerAndFormats()
{
    SetUserLocale(QLocale(QStringLiteral("pt_BR")));
    OneRow row;
    int calls = 0;
    row.text->OnGetText = [&](TField*, QString& text, bool) {
        ++calls;
        text = QStringLiteral("Pe.");
    };
    row.amount->DisplayFormat = QStringLiteral("0.000");
    row.load(QStringLiteral("P"), null(), 2.5);
    QCOMPARE(row.text->AsString(), QStringLiteral("P"));
    // AsString() skips the "0.000" format, which would give "2,500", but still writes the decimal
    // sign of the user locale.
    QCOMPARE(row.amount->AsString(), QStringLiteral("2,5"));
    // The handler is set and would return "Pe.", so a count of 0 proves that AsString() goes
    // straight to the stored value.
    QCOMPARE(calls, 0);
}

// No widgets are used here, so a core application is enough and the tests run without a display. A
// test that needs a widget would have to move to QTEST_MAIN.
QTEST_GUILESS_MAIN(TestFields)
#include "tst_fields.moc"
