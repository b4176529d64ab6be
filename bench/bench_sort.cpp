// Sorting an order list by a column, as a click on a grid's title does: TDataSet::SortBy over
// an in-memory client data set (no server: the sort never leaves the client), beside the floor
// of sorting the same values alone, held in a plain vector and compared by their plain type
// (numbers as doubles, texts by their characters, without the locale's collation and without
// keeping a cursor); for the text columns also beside the floor of a sort by the collation
// (each distinct value ranked once, then the row indices sorted by rank).
//
//     bench_sort [ROWS...]        (1000000 unless given; BENCH_ROUNDS=N for more than 7 rounds)

#include "BenchSupport.h"

#include "ClientDataSet.h"
#include "DataPacket.h"
#include "Field.h"
#include "Formats.h"
#include "wire/PacketCodec.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <cstdio>

namespace {

struct Column {
    const char* name;
    TFieldType type;
    bool code;
    const char* what;
};

const Column columns[] = {
    {"NRSEQVENDAPV", TFieldType::String, true, "order number (code, all distinct)"},
    {"DTVENDAPV", TFieldType::DateTime, false, "date and time"},
    {"NMRAZSOCCLIE", TFieldType::String, false, "client (text, 5,000 names)"},
    {"NMCONSUMIDOR", TFieldType::String, false, "consumer (text, 200,000 names)"},
    {"VRTOTAL", TFieldType::Float, false, "value (number)"},
};

QString name(QRandomGenerator& random, int index)
{
    static const char* first[] = {"Álvaro", "Ana", "alberto", "Bruno", "Célia", "Érica", "João", "Márcia", "Otávio", "Úrsula"};
    static const char* last[] = {"Araújo", "Conceição", "Gonçalves", "Lima", "Pão de Mel", "São José", "Souza", "Vieira"};
    Q_UNUSED(random);
    return QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(first[index % 10]), QString::fromUtf8(last[(index / 10) % 8])).arg(index);
}

TDataPacket orders(int rows)
{
    QRandomGenerator random(47200);
    TDataPacket packet;
    for (const Column& column : columns)
        packet.fields.append(TPacketField{QLatin1String(column.name), column.type, column.type == TFieldType::String ? 50 : 0});
    std::vector<QString> clients;
    for (int i = 0; i < 5000; ++i)
        clients.push_back(name(random, i));
    std::vector<QString> consumers;
    for (int i = 0; i < 200000; ++i)
        consumers.push_back(name(random, i));
    const QDateTime start(QDate(2026, 8, 20), QTime(0, 0));
    packet.values.reserve(size_t(rows) * std::size(columns));
    for (int row = 0; row < rows; ++row) {
        packet.values.emplace_back(QStringLiteral("%1").arg(rows - row, 10, 10, QLatin1Char('0')));
        packet.values.emplace_back(start.addSecs(random.bounded(120 * 86400)));
        packet.values.emplace_back(clients[random.bounded(int(clients.size()))]);
        packet.values.emplace_back(consumers[random.bounded(int(consumers.size()))]);
        packet.values.emplace_back(random.bounded(100000) / 100.0);
    }
    return packet;
}

/// The floor: the column's values copied into a plain vector and sorted by their plain type.
double floorMs(const TDataPacket& packet, int column, TFieldType type)
{
    const size_t width = size_t(packet.columnCount());
    const size_t rows = packet.values.size() / width;
    if (type == TFieldType::String) {
        std::vector<QString> values;
        return medianMs(1, [&] {
            values.clear();
            values.reserve(rows);
            for (size_t row = 0; row < rows; ++row)
                values.push_back(packet.values[row * width + size_t(column)].toString());
            std::sort(values.begin(), values.end());
        });
    }
    std::vector<double> values;
    return medianMs(1, [&] {
        values.clear();
        values.reserve(rows);
        for (size_t row = 0; row < rows; ++row) {
            const QVariant& value = packet.values[row * width + size_t(column)];
            if (type == TFieldType::DateTime) {
                const QDateTime at = value.toDateTime();
                values.push_back(double(at.date().toJulianDay()) * 86400000.0 + at.time().msecsSinceStartOfDay());
            } else {
                values.push_back(value.toDouble());
            }
        }
        std::sort(values.begin(), values.end());
    });
}

/// For a text column, the floor of a sort by the collation: each distinct value ranked once by
/// the collation, then the row indices sorted by rank, stable.
double rankFloorMs(const TDataPacket& packet, int column)
{
    const size_t width = size_t(packet.columnCount());
    const size_t rows = packet.values.size() / width;
    std::vector<std::string_view> values(rows);
    for (size_t row = 0; row < rows; ++row)
        values[row] = packet.values.text(row * width + size_t(column));
    const QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
    return medianMs(1, [&] {
        std::unordered_map<std::string_view, int> index;
        std::vector<std::string_view> distinct;
        std::vector<int> of(rows);
        for (size_t row = 0; row < rows; ++row) {
            const auto [found, added] = index.try_emplace(values[row], int(distinct.size()));
            if (added)
                distinct.push_back(values[row]);
            of[row] = found->second;
        }
        std::vector<QCollatorSortKey> keys;
        keys.reserve(distinct.size());
        for (const std::string_view d : distinct)
            keys.push_back(collator.sortKey(QString::fromUtf8(d.data(), qsizetype(d.size()))));
        std::vector<int> byKey(distinct.size());
        std::iota(byKey.begin(), byKey.end(), 0);
        std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        std::vector<int> rank(distinct.size());
        for (size_t k = 0; k < byKey.size(); ++k)
            rank[size_t(byKey[k])] = int(k);
        std::vector<int> order(rows);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank[size_t(of[size_t(a)])] < rank[size_t(of[size_t(b)])]; });
    });
}

/// For a number or date column, the lower floor: its keys already in a plain vector of doubles,
/// copied and sorted (no reading of the stored values at all).
std::vector<double> numericKeys(const TDataPacket& packet, int column, TFieldType type)
{
    const size_t width = size_t(packet.columnCount());
    const size_t rows = packet.values.size() / width;
    std::vector<double> keys;
    keys.reserve(rows);
    for (size_t row = 0; row < rows; ++row) {
        const QVariant value = packet.values[row * width + size_t(column)];
        if (type == TFieldType::DateTime) {
            const QDateTime at = value.toDateTime();
            keys.push_back(double(at.date().toJulianDay()) * 86400000.0 + at.time().msecsSinceStartOfDay());
        } else {
            keys.push_back(value.toDouble());
        }
    }
    return keys;
}

double keysFloorMs(const std::vector<double>& keys)
{
    std::vector<double> copy;
    return medianMs(1, [&] {
        copy = keys;
        std::sort(copy.begin(), copy.end());
    });
}

/// The median of a run's figures with their range: "1.23 (1.10-1.40)".
QString spread(std::vector<double> values, int decimals)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 (%2-%3)")
        .arg(values[values.size() / 2], 0, 'f', decimals)
        .arg(values.front(), 0, 'f', decimals)
        .arg(values.back(), 0, 'f', decimals);
}

} // namespace

int main(int argc, char** argv)
{
    Wire::pinLocalTimeZone(); // as the host does: local times without a look at the zone's file each time
    QCoreApplication app(argc, argv);
    SetUserLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QList<int> sizes;
    for (const QString& argument : app.arguments().mid(1))
        sizes.append(argument.toInt());
    if (sizes.isEmpty())
        sizes = {1000000};

    // Interleaved rounds: each round runs the sort both ways and every floor once, so the
    // machine's load falls alike on all of them; a ratio is the median of the rounds' ratios.
    const int rounds = std::max(7, qEnvironmentVariableIntValue("BENCH_ROUNDS"));
    std::printf("| rows | column | SortBy ascending (ms) | again, descending (ms) | floor: plain sort of the values (ms) | ratio "
                "| floor: the keys alone, sorted (ms) | ratio | texts: floor of ranking by the collation (ms) | ratio | rounds | peak RSS (MiB) | machine |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const int rows : sizes) {
        TClientDataSet cds;
        cds.setObjectName(QStringLiteral("cdsDelivery"));
        QList<TField*> fields;
        for (const Column& column : columns) {
            auto* field = new TField(&cds, QLatin1String(column.name), column.type, column.type == TFieldType::String ? 50 : 0);
            field->IsCode = column.code;
            fields.append(field);
        }
        const TDataPacket packet = orders(rows);
        cds.SetData(packet);
        cds.MoveTo(rows / 2);
        const QString current = fields[0]->AsString();
        for (int c = 0; c < int(std::size(columns)); ++c) {
            const bool text = columns[c].type == TFieldType::String && !columns[c].code;
            const bool numeric = columns[c].type != TFieldType::String;
            const std::vector<double> keys = numeric ? numericKeys(packet, c, columns[c].type) : std::vector<double>();
            std::vector<double> ascending, descending, floor, keysFloor, rankFloor, ratio, keysRatio, rankRatio;
            for (int round = 0; round < rounds; ++round) {
                ascending.push_back(medianMs(1, [&] { cds.SortBy(fields[c], Qt::AscendingOrder); }));
                descending.push_back(medianMs(1, [&] { cds.SortBy(fields[c], Qt::DescendingOrder); }));
                floor.push_back(floorMs(packet, c, columns[c].type));
                ratio.push_back(ascending.back() / floor.back());
                if (numeric) {
                    keysFloor.push_back(keysFloorMs(keys));
                    keysRatio.push_back(ascending.back() / keysFloor.back());
                }
                if (text) {
                    rankFloor.push_back(rankFloorMs(packet, c));
                    rankRatio.push_back(ascending.back() / rankFloor.back());
                }
            }
            if (fields[0]->AsString() != current) {
                std::fprintf(stderr, "the current record changed with the sort\n");
                return 1;
            }
            std::printf("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %d | %.0f | %s |\n", rows, columns[c].what,
                        qPrintable(spread(ascending, 1)), qPrintable(spread(descending, 1)), qPrintable(spread(floor, 1)),
                        qPrintable(spread(ratio, 2)), numeric ? qPrintable(spread(keysFloor, 1)) : "",
                        numeric ? qPrintable(spread(keysRatio, 2)) : "", text ? qPrintable(spread(rankFloor, 1)) : "",
                        text ? qPrintable(spread(rankRatio, 2)) : "", rounds, peakRssMiB(), qPrintable(machineLoad()));
            std::fflush(stdout);
        }
    }
    return 0;
}
