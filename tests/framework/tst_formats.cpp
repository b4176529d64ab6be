// The number notation of FormatFloat, the edit masks and the masked edit.

#include "services/Consiste.h"
#include "Formats.h"
#include "controls/MaskEdit.h"

#include <QLineEdit>
#include <QtTest>

// Checks number formatting, mask layout and the masked edit against tables of inputs and expected
// texts. A slot whose name ends in _data fills a table, and Qt Test then runs the slot of the same
// name without that ending once per row. The pure functions are called directly, while the edit
// tests build a window, send key clicks and compare what Text() returns. The user locale is state
// shared by all tests: formatFloatFollowsNotation sets it and cleanup puts it back.
class TestFormats : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row, passed or failed, so a locale set for one row cannot
    // change the result of the next.
    void cleanup() { ResetUserLocale(); }

    void formatFloatFollowsNotation_data();
    void formatFloatFollowsNotation();
    void formatMaskTextLaysValueIntoMask_data();
    void formatMaskTextLaysValueIntoMask();
    void editMaskBecomesInputMask_data();
    void editMaskBecomesInputMask();
    void untouchedBranchEditCountsAsEmpty();
    void typedBranchCodeIsPaddedByAjusta_data();
    void typedBranchCodeIsPaddedByAjusta();
    void editMaskValueOfShownText_data();
    void editMaskValueOfShownText();
    void maskedTextKeepsLiteralsOnlyWhenMaskSaysSo_data();
    void maskedTextKeepsLiteralsOnlyWhenMaskSaysSo();
};

void TestFormats::formatFloatFollowsNotation_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // Every case holds one format and value with the text expected under two locales. In the
    // format, '.' and ',' are notation for the decimal point and the grouping, whatever the locale
    // prints: 1234567.891 in "#,##0.00" gives "1.234.567,89" in pt_BR and "1,234,567.89" in en_US.
    // That is also why "0,00" gives "012" for 11.75: no decimals, rounded to 12, padded to three
    // digits.
    const struct {
        const char* name;
        // Up to three sections split by ';': positive, negative, zero. The section is chosen after
        // rounding, so 0.001 in "0.00;(0.00);Nada" gives "Nada", and -0.001 in "0.00;(0.00)" gives
        // a plain zero without parentheses. An empty negative section falls back to the first one
        // with a minus sign.
        const char* format;
        // Halves round away from zero, judged by the decimal number as typed and not by its binary
        // form: 1.005 is stored slightly below the half, yet must give 1.01 at two places.
        double value;
        const char* ptBR;
        const char* enUS;
    } cases[] = {
        {"quantity", "##0.000", 2.5, "2,500", "2.500"},
        {"quantity, more digits than places", "##0.000", 1234.5678, "1234,568", "1234.568"},
        {"value", "###0.00", 11.75, "11,75", "11.75"},
        {"value zero", "###0.00", 0.0, "0,00", "0.00"},
        {"value negative", "###0.00", -3.5, "-3,50", "-3.50"},
        {"grouping", "#,##0.00", 1234567.891, "1.234.567,89", "1,234,567.89"},
        {"grouping below a thousand", "#,##0.00", 999.5, "999,50", "999.50"},
        {"grouping rounds up into a group", "#,##0.00", 999.999, "1.000,00", "1,000.00"},
        {"grouping negative", "#,##0.00", -1234.5, "-1.234,50", "-1,234.50"},
        {"grouping large", "#,##0", 1e15, "1.000.000.000.000.000", "1,000,000,000,000,000"},
        {"optional decimals", "0.###", 2.5, "2,5", "2.5"},
        {"optional decimals whole", "0.###", 2.0, "2", "2"},
        {"optional decimals rounded", "0.###", 1.23456, "1,235", "1.235"},
        {"leading zeros", "0000", 12.0, "0012", "0012"},
        {"no integer digit asked", "#.00", 0.5, ",50", ".50"},
        {"half rounds away from zero", "0", 2.5, "3", "3"},
        {"half rounds away from zero, negative", "0", -2.5, "-3", "-3"},
        {"half at the second place", "0.00", 0.125, "0,13", "0.13"},
        {"typed half, stored below it", "0.00", 1.005, "1,01", "1.01"},
        {"typed half, stored below it again", "0.00", 2.675, "2,68", "2.68"},
        {"below half", "0.00", 0.124, "0,12", "0.12"},
        {"rounds to nine carry", "0.00", 9.995, "10,00", "10.00"},
        {"negative rounds to zero", "0.00", -0.001, "0,00", "0.00"},
        {"negative rounds to zero, no decimals", "0", -0.4, "0", "0"},
        {"negative section", "0.00;(0.00)", -3.5, "(3,50)", "(3.50)"},
        {"negative section, positive value", "0.00;(0.00)", 3.5, "3,50", "3.50"},
        {"negative section, rounds to zero", "0.00;(0.00)", -0.001, "0,00", "0.00"},
        {"zero section", "0.00;(0.00);Nada", 0.0, "Nada", "Nada"},
        {"zero section, rounds to zero", "0.00;(0.00);Nada", 0.001, "Nada", "Nada"},
        {"empty negative section", "0.00;;Nada", -2.0, "-2,00", "-2.00"},
        {"literal prefix", "R$ #,##0.00", 1234.5, "R$ 1.234,50", "R$ 1,234.50"},
        {"comma two places, literally", "0,00", 11.75, "012", "012"},
        {"empty format", "", 11.75, "11,75", "11.75"},
    };
    // Each case becomes two rows, one per locale, and the locale in the row name tells which of
    // them failed.
    for (const auto& c : cases) {
        QTest::addRow("pt_BR %s", c.name) << "pt_BR" << c.format << c.value << QString::fromUtf8(c.ptBR);
        QTest::addRow("en_US %s", c.name) << "en_US" << c.format << c.value << QString::fromUtf8(c.enUS);
    }
}

void TestFormats::formatFloatFollowsNotation()
{
    // QFETCH looks the column up by the variable's name and checks its type, so both must match
    // the addColumn call.
    QFETCH(QString, locale);
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, expected);

    // FormatFloat takes no locale argument, so the locale has to be set before the call.
    SetUserLocale(QLocale(locale));
    QCOMPARE(FormatFloat(format, value), expected);
}

void TestFormats::formatMaskTextLaysValueIntoMask_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // The mask has three parts: the layout, whether the value holds the literals (0 no, 1 yes),
    // and the character shown for an unfilled position. With 0, the eight digits of the value fill
    // the positions and the points come from the mask.
    QTest::newRow("product code") << "99.999.999;0;_" << "01002003" << "01.002.003";
    QTest::newRow("short value shows blanks") << "99.999.999;0;_" << "0100" << "01.00_.___";
    QTest::newRow("empty value") << "99.999.999;0;_" << "" << "__.___.___";
    // The mask has eight digit positions, so the ninth and tenth characters of the value are
    // dropped.
    QTest::newRow("longer value is cut") << "99.999.999;0;_" << "0100200399" << "01.002.003";
    QTest::newRow("literals kept in the value") << "99.999.999;1;_" << "01.002.003" << "01.002.003";
    QTest::newRow("blank as space") << "9999;0; " << "12" << "12  ";
    // The C++ literal holds one backslash, which makes the '-' after it a literal that takes no
    // character of the value.
    QTest::newRow("escaped literal") << "99\\-99;0;_" << "1234" << "12-34";
}

void TestFormats::formatMaskTextLaysValueIntoMask()
{
    QFETCH(QString, mask);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatMaskText(mask, value), expected);
}

void TestFormats::editMaskBecomesInputMask_data()
{
    QTest::addColumn<QString>("editMask");
    QTest::addColumn<QString>("inputMask");

    // The two notations use the digits the other way round: '9' is an optional digit in the edit
    // mask but a required one in a Qt input mask, where '0' is optional. The middle part has no
    // counterpart in Qt and is dropped.
    QTest::newRow("branch code") << "9999;0; " << "0000; ";
    QTest::newRow("product code") << "99.999.999;0;_" << "00.000.000;_";
    QTest::newRow("required digits") << "00-00;1;_" << "99-99;_";
    QTest::newRow("case conversion off takes no position") << "!9999;0; " << "!0000; ";
}

void TestFormats::editMaskBecomesInputMask()
{
    QFETCH(QString, editMask);
    QFETCH(QString, inputMask);
    QCOMPARE(EditMaskToInputMask(editMask), inputMask);
}

void TestFormats::untouchedBranchEditCountsAsEmpty()
{
    QWidget window;
    auto* edit = new TMaskEdit(&window);
    edit->SetEditMask(QStringLiteral("9999;0; "));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // An untouched mask of four positions yields four blanks and not a string of length zero, so
    // code that tests for missing input has to go through EmptyString.
    QCOMPARE(edit->Text(), QStringLiteral("    "));
    QVERIFY(EmptyString(edit->Text()));
}

void TestFormats::typedBranchCodeIsPaddedByAjusta_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("adjusted");

    QTest::newRow("one digit") << "1" << "0001";
    QTest::newRow("two digits") << "12" << "0012";
    QTest::newRow("full code") << "0042" << "0042";
    // The mask has room for four digits, so the fifth key changes nothing.
    QTest::newRow("too many digits") << "12345" << "1234";
    QTest::newRow("letters refused") << "a1b" << "0001";
}

void TestFormats::typedBranchCodeIsPaddedByAjusta()
{
    QFETCH(QString, typed);
    QFETCH(QString, adjusted);

    QWidget window;
    auto* edit = new TMaskEdit(&window);
    edit->SetEditMask(QStringLiteral("9999;0; "));
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // Typed characters fill the mask from the cursor onwards, so it has to stand at the first
    // position.
    edit->home(false);

    int changes = 0;
    edit->OnChange = [&](QObject*) { ++changes; };
    QTest::keyClicks(edit, typed);
    // Only the fact of a notification is checked; how many come per key is left open.
    QVERIFY(changes > 0);
    QVERIFY(!EmptyString(edit->Text()));
    // Typing "1" leaves "1" and three blanks in the edit; Ajusta must drop the blanks and fill up
    // to width 4 with zeros on the left, giving "0001".
    QCOMPARE(Ajusta(edit->Text(), 4), adjusted);
}

void TestFormats::editMaskValueOfShownText_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("value");

    QTest::newRow("no mask") << "" << "abc" << "abc";
    QTest::newRow("literals left out") << "99.999.999;0;_" << "01.002.003" << "01002003";
    // Unfilled positions keep their place as spaces, so the result always has eight characters
    // here: "010" and five spaces.
    QTest::newRow("blanks become spaces") << "99.999.999;0;_" << "01.0__.___" << "010     ";
    QTest::newRow("literals kept") << "99.999.999;1;_" << "01.0__.___" << "01.0  .   ";
    QTest::newRow("escaped literal") << "99\\-99;0;_" << "12-3_" << "123 ";
    // '>' has no character in the shown text. If it were counted as a position, everything after
    // it would be read one place off.
    QTest::newRow("case marks take no place") << ">LL-99;0;_" << "AB-12" << "AB12";
}

void TestFormats::editMaskValueOfShownText()
{
    QFETCH(QString, mask);
    QFETCH(QString, shown);
    QFETCH(QString, value);
    QCOMPARE(EditMaskValue(mask, shown), value);
}

void TestFormats::maskedTextKeepsLiteralsOnlyWhenMaskSaysSo_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");

    QTest::newRow("literals left out") << "99.999;0;_" << "12345" << "12345" << false;
    QTest::newRow("literals left out, short") << "99.999;0;_" << "12" << "12   " << false;
    QTest::newRow("literals left out, untouched") << "99.999;0;_" << "" << "     " << true;
    QTest::newRow("literals kept") << "99.999;1;_" << "12345" << "12.345" << false;
    // The point kept by the mask is not a blank, so an untouched edit does not count as empty
    // here, unlike the same mask with 0 in its second part.
    QTest::newRow("literals kept, untouched") << "99.999;1;_" << "" << "  .   " << false;
    QTest::newRow("branch code") << "9999;0; " << "42" << "42  " << false;
}

void TestFormats::maskedTextKeepsLiteralsOnlyWhenMaskSaysSo()
{
    QFETCH(QString, mask);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(bool, empty);

    QWidget window;
    auto* edit = new TMaskEdit(&window);
    edit->SetEditMask(mask);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    edit->home(false);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->Text(), text);
    QCOMPARE(EmptyString(edit->Text()), empty);

    // Set from code, the text comes back as it was typed.
    TMaskEdit again;
    // The mask goes in first, because it decides how SetText reads the value, with literals or
    // without.
    again.SetEditMask(mask);
    again.SetText(edit->Text());
    QCOMPARE(again.Text(), text);
}

QTEST_MAIN(TestFormats)
#include "tst_formats.moc"
