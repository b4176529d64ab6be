// Saving a grid as CSV: the values as the cells show them, in Brazilian notation, quoted where
// a spreadsheet would misread them, and a file that is either whole or not there at all.

#include "PacketFor.h"

#include "ClientDataSet.h"
#include "grid/DBGrid.h"
#include "DataSource.h"
#include "Errors.h"
#include "Field.h"
#include "Formats.h"
#include "grid/GridExport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestPackets;

namespace {

/// A grid whose cell handler shows the code through a mask and the value with two decimals,
/// as a screen's handler does: the export must take these texts, not the raw values.
struct ShownGrid {
    QWidget window;
    // Members are initialised in the order of declaration, so the data set must stand above the
    // fields created on it.
    TClientDataSet cds;
    TDataSource dts;
    TField* code = new TField(&cds, QStringLiteral("CODE"), TFieldType::String, 20);
    TField* name = new TField(&cds, QStringLiteral("NAME"), TFieldType::String, 40);
    TField* value = new TField(&cds, QStringLiteral("VALUE"), TFieldType::Float);
    TDBGrid* grid = new TDBGrid(&window);
    // Zero-based row whose drawing throws; -1 lets every row draw.
    int failAtRow = -1;

    explicit ShownGrid(std::initializer_list<QVariantList> rows)
    {
        code->DisplayLabel = QStringLiteral("Código");
        // Contains the separator, so the header line needs quoting too.
        name->DisplayLabel = QStringLiteral("Nome; apelido");
        value->DisplayLabel = QStringLiteral("Valor");
        cds.SetData(packet({column(QStringLiteral("CODE"), TFieldType::String, 20),
                            column(QStringLiteral("NAME"), TFieldType::String, 40),
                            column(QStringLiteral("VALUE"), TFieldType::Float)},
                           rows));
        dts.SetDataSet(&cds);
        grid->SetDataSource(&dts);
        grid->SetColumns({QStringLiteral("CODE"), QStringLiteral("NAME"), QStringLiteral("VALUE")});
        // Stands in for a screen's own drawing code. The text reaches the export only through
        // TextOut on the sender's canvas, so a column without a case here is exported as its plain
        // AsString.
        grid->OnDrawColumnCell = [this](TDBGrid* sender, const QRect& rect, int, TColumn* column, TGridDrawState) {
            // RecNo counts from 1 and failAtRow from 0. The second condition finds the failing row
            // by its content, but only while a failure is asked for, so the same data can be drawn
            // later.
            if (cds.RecNo() - 1 == failAtRow || (failAtRow >= 0 && code->AsString() == QLatin1String("FAIL")))
                throw EFrameworkError(QStringLiteral("falha ao desenhar"));
            TField* field = column->Field();
            QString text = field->AsString();
            if (field == code)
                text = FormatMaskText(QStringLiteral("99.999;0;_"), text);
            else if (field == value && !field->IsNull())
                text = FormatFloat(QStringLiteral("#,##0.00"), field->AsFloat());
            sender->Canvas()->TextOut(rect.left() + 2, rect.top() + 2, text);
        };
    }

    // Writes into memory, so the exact bytes can be compared without a file.
    QByteArray csv()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        WriteGridAsCsv(grid, &buffer);
        return buffer.data();
    }
};

// The UTF-8 byte order mark expected at the start of the output; spreadsheets use it to recognise
// the encoding of accented letters.
QByteArray bom()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

} // namespace

// Compares whole CSV output byte for byte, then row order, then what is left on disk when a save
// fails. Grid, data and drawing handler come from a new ShownGrid in each run; the user locale is
// shared and reset by cleanup.
class TestGridExport : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetUserLocale(); }

    void valuesAsTheCellsShowThem_data();
    void valuesAsTheCellsShowThem();
    void rowsInTheOrderShown();
    void failedSaveLeavesNoFileBehind_data();
    void failedSaveLeavesNoFileBehind();
};

void TestGridExport::valuesAsTheCellsShowThem_data()
{
    // The masked code "12.345" as a spreadsheet keeps it: a formula of the text, quoted.
#define CODE "\"=\"\"12.345\"\"\""
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("masked code, grouped value") << "pt_BR" << "Ana" << QVariant(1234.5) << QByteArray(CODE ";Ana;1.234,50");
    // The cell shows 1,234.50 under this locale, but the file must carry a decimal comma, here
    // without grouping: 1234,50.
    QTest::newRow("decimal comma under another locale") << "en_US" << "Ana" << QVariant(1234.5) << QByteArray(CODE ";Ana;1234,50");
    // Starts with a sign but comes from a number column, so it gets no apostrophe, unlike the text
    // "+55 31" in the last row.
    QTest::newRow("negative number kept") << "pt_BR" << "Ana" << QVariant(-5.0) << QByteArray(CODE ";Ana;-5,00");
    QTest::newRow("empty value") << "pt_BR" << "" << QVariant() << QByteArray(CODE ";;");
    QTest::newRow("separator inside") << "pt_BR" << "Silva; Filhos" << QVariant(1.0) << QByteArray(CODE ";\"Silva; Filhos\";1,00");
    // A quote inside a field is doubled and the whole field is put in quotes.
    QTest::newRow("quote inside") << "pt_BR" << "Bar \"do Zé\"" << QVariant(1.0)
                                  << QByteArray(CODE ";\"Bar \"\"do Zé\"\"\";1,00");
    QTest::newRow("line break inside") << "pt_BR" << "linha 1\nlinha 2" << QVariant(1.0) << QByteArray(CODE ";\"linha 1\nlinha 2\";1,00");
    QTest::newRow("blanks at the ends") << "pt_BR" << " Ana " << QVariant(1.0) << QByteArray(CODE ";\" Ana \";1,00");
    // Two rules meet: the apostrophe in front keeps the text from being run as a formula, and the
    // quotes it contains are then doubled.
    QTest::newRow("text a spreadsheet would run") << "pt_BR" << "=HYPERLINK(\"x\")" << QVariant(1.0)
                                                  << QByteArray(CODE ";\"'=HYPERLINK(\"\"x\"\")\";1,00");
    // A spreadsheet would read 00123 as the number 123, so it is written as a formula that yields
    // the text.
    QTest::newRow("digits in a text column kept as text") << "pt_BR" << "00123" << QVariant(1.0)
                                                          << QByteArray(CODE ";\"=\"\"00123\"\"\";1,00");
    QTest::newRow("text starting with a sign") << "pt_BR" << "+55 31" << QVariant(1.0) << QByteArray(CODE ";'+55 31;1,00");
}
#undef CODE

void TestGridExport::valuesAsTheCellsShowThem()
{
    QFETCH(QString, locale);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, line);
    SetUserLocale(QLocale(locale));
    ShownGrid g({{QStringLiteral("12345"), name, value}});
    const QByteArray header = QStringLiteral("Código;\"Nome; apelido\";Valor").toUtf8();
    // Every line ends in CR LF, the last one included.
    QCOMPARE(g.csv(), bom() + header + "\r\n" + line + "\r\n");
}

void TestGridExport::rowsInTheOrderShown()
{
    SetUserLocale(QLocale(QStringLiteral("pt_BR")));
    ShownGrid g({{QStringLiteral("3"), QStringLiteral("C"), 3.0},
                 {QStringLiteral("1"), QStringLiteral("A"), 1.0},
                 {QStringLiteral("2"), QStringLiteral("B"), 2.0}});
    // MoveTo counts from 0, so this is the third row, away from the first, where an export that
    // moved the cursor would be noticed.
    g.cds.MoveTo(2);
    // Splitting at LF leaves the CR at the end of each line, which the expected texts include.
    const QList<QByteArray> lines = g.csv().split('\n');
    QCOMPARE(lines.size(), 5); // header, three rows, and the empty rest after the last line end
    QCOMPARE(lines[1], QByteArray("3_.___;C;3,00\r"));
    QCOMPARE(lines[2], QByteArray("1_.___;A;1,00\r"));
    QCOMPARE(lines[3], QByteArray("2_.___;B;2,00\r"));
    QCOMPARE(g.cds.RecNo(), 3); // exporting does not move the cursor

    // Sorted by a column, the file follows the order on screen.
    g.cds.SortBy(g.name, Qt::DescendingOrder);
    const QList<QByteArray> sorted = g.csv().split('\n');
    QCOMPARE(sorted[1], QByteArray("3_.___;C;3,00\r"));
    QCOMPARE(sorted[2], QByteArray("2_.___;B;2,00\r"));
    QCOMPARE(sorted[3], QByteArray("1_.___;A;1,00\r"));
}

void TestGridExport::failedSaveLeavesNoFileBehind_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("earlierFile");
    QTest::addColumn<QString>("reason");
    // Rows with a reason fail because of the target itself; those without one fail while the third
    // row is being drawn.
    QTest::newRow("folder missing") << "sem-pasta/saida.csv" << false << "a pasta não existe ou não permite gravação";
    QTest::newRow("target is a folder") << "pasta" << false << "é uma pasta";
    QTest::newRow("failure halfway, new file") << "saida.csv" << false << "";
    QTest::newRow("failure halfway, earlier file kept") << "saida.csv" << true << "";
}

void TestGridExport::failedSaveLeavesNoFileBehind()
{
    QFETCH(QString, target);
    QFETCH(bool, earlierFile);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pasta")));
    const QString path = dir.filePath(target);
    if (earlierFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("anterior");
    }
    // Two good rows come before the failing one, so the export is already under way when it breaks
    // off.
    ShownGrid g({{QStringLiteral("1"), QStringLiteral("A"), 1.0},
                 {QStringLiteral("2"), QStringLiteral("B"), 2.0},
                 {QStringLiteral("FAIL"), QStringLiteral("C"), 3.0}});
    if (reason.isEmpty())
        g.failAtRow = 2;
    // Stays empty if nothing is thrown, and the check of the message then fails.
    QString message;
    try {
        SaveGridAsCsv(g.grid, path);
    } catch (const EFrameworkError& error) {
        message = error.message();
    }
    QVERIFY2(message.startsWith(QStringLiteral("Não foi possível gravar o arquivo %1").arg(QDir::toNativeSeparators(path))),
             qPrintable(message));
    if (!reason.isEmpty())
        QVERIFY2(message.contains(reason), qPrintable(message));
    const QStringList expected = earlierFile ? QStringList{QStringLiteral("pasta"), QStringLiteral("saida.csv")}
                                             : QStringList{QStringLiteral("pasta")};
    // Hidden entries are listed as well, so a temporary file left under a dotted name would be
    // found. The folder itself is always there, because it is created for every row.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), expected);
    if (earlierFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The earlier content must survive unchanged, so the target may be replaced only once the
        // new file is complete.
        QCOMPARE(file.readAll(), QByteArray("anterior"));
    }
    // The same grid, once it draws, saves whole.
    g.failAtRow = -1;
    SaveGridAsCsv(g.grid, dir.filePath(QStringLiteral("saida.csv")));
    QFile saved(dir.filePath(QStringLiteral("saida.csv")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Four line ends: the header and three rows.
    QCOMPARE(saved.readAll().count('\n'), 4);
}

QTEST_MAIN(TestGridExport)
#include "tst_gridexport.moc"
