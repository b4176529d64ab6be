// The grid tools over long lists: saving a grid as CSV and a search that finds nothing (the
// longest, since it reads every row), beside the floor of reading every cell's raw text once.
// Both tools take each text from the grid's cell handler, as the screen shows it.
//
//     build/bin/bench_gridtools [ROWS...]      (10000 100000 1000000 unless given)

#include "BenchSupport.h"

#include "ClientDataSet.h"
#include "DataPacket.h"
#include "DataSource.h"
#include "grid/DBGrid.h"
#include "Field.h"
#include "Formats.h"
#include "grid/GridExport.h"
#include "services/Procurar.h"

#include <QApplication>
#include <QBuffer>
#include <QTextStream>

namespace {

/// An order-like list: a code of digits, a masked product code, a name and a value, drawn by a
/// handler that masks and formats as the screen's handlers do.
struct LongGrid {
    TClientDataSet cds;
    TDataSource dts;
    TDBGrid grid;

    explicit LongGrid(int rows)
    {
        const QVector<TPacketField> fields = {{QStringLiteral("NUMBER"), TFieldType::String, 10},
                                              {QStringLiteral("PRODUCT"), TFieldType::String, 8},
                                              {QStringLiteral("NAME"), TFieldType::String, 50},
                                              {QStringLiteral("VALUE"), TFieldType::Float, 0}};
        for (const TPacketField& f : fields)
            new TField(&cds, f.name, f.type, f.size);
        TDataPacket packet;
        packet.fields = fields;
        packet.values.reserve(size_t(rows) * 4);
        for (int row = 0; row < rows; ++row) {
            packet.values.push_back(QStringLiteral("%1").arg(row + 1, 10, 10, QLatin1Char('0')));
            packet.values.push_back(QStringLiteral("%1").arg(row % 99999999, 8, 10, QLatin1Char('0')));
            packet.values.push_back(QStringLiteral("Cliente São José %1 Ltda").arg(row % 5000));
            packet.values.push_back(double(row % 100000) / 7.0);
        }
        cds.SetData(packet);
        dts.SetDataSet(&cds);
        grid.SetDataSource(&dts);
        grid.SetColumns({QStringLiteral("NUMBER"), QStringLiteral("PRODUCT"), QStringLiteral("NAME"), QStringLiteral("VALUE")});
        TField* product = cds.FieldByName(QStringLiteral("PRODUCT"));
        TField* value = cds.FieldByName(QStringLiteral("VALUE"));
        grid.OnDrawColumnCell = [product, value](TDBGrid* sender, const QRect& rect, int, TColumn* column, TGridDrawState) {
            TField* field = column->Field();
            QString text = field->AsString();
            if (field == product)
                text = FormatMaskText(QStringLiteral("99.999.999;0;_"), text);
            else if (field == value)
                text = FormatFloat(QStringLiteral("###0.00"), field->AsFloat());
            sender->Canvas()->TextOut(rect.left() + 2, rect.top() + 2, text);
        };
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetUserLocale(QLocale(QStringLiteral("pt_BR")));
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000, 1000000};

    QTextStream out(stdout);
    out << "| rows | read every raw text (ms) | save as CSV (ms) | ratio | search, no match (ms) | ratio | CSV size (MiB) |\n"
        << "|---:|---:|---:|---:|---:|---:|---:|\n";
    for (int rows : sizes) {
        LongGrid g(rows);
        const int runs = rows >= 1000000 ? 3 : 5;
        qint64 sink = 0;
        const double floorMs = medianMs(runs, [&] {
            for (int row = 0; row < rows; ++row) {
                TDataSet::RecordView view(&g.cds, row);
                for (TField* field : g.cds.Fields())
                    sink += field->AsString().size();
            }
        });
        qint64 csvBytes = 0;
        const double exportMs = medianMs(runs, [&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            WriteGridAsCsv(&g.grid, &buffer);
            csvBytes = buffer.size();
        });
        // What the find dialog does for a text no row shows: every row's cell, through the handler.
        const double searchMs = medianMs(runs, [&] {
            for (int row = 0; row < rows; ++row)
                sink += SearchMatches(g.grid.CellText(row, 2), QStringLiteral("padaria inexistente")) ? 1 : 0;
        });
        out << "| " << rows << " | " << QString::number(floorMs, 'f', 1) << " | " << QString::number(exportMs, 'f', 1)
            << " | " << QString::number(exportMs / floorMs, 'f', 1) << " | " << QString::number(searchMs, 'f', 1) << " | "
            << QString::number(searchMs / floorMs, 'f', 1) << " | " << QString::number(double(csvBytes) / 1048576.0, 'f', 1)
            << " |\n";
        out.flush();
        if (sink == -1)
            out << "";
    }
    return 0;
}
