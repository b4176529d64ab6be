#include "RowOrder.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <numeric>
#include <optional>

namespace RowOrder {
namespace {

/// One key a row: every kind of value comes down to a number, with nulls apart.
struct Keys {
    std::vector<double> value;
    std::vector<char> null;
};

bool isDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

/// Digit-only codes first, by number (leading zeros do not count), then every other code by its
/// characters. Keeping the two groups apart keeps the order transitive.
bool codeLess(const QString& a, const QString& b)
{
    const QString ta = a.trimmed();
    const QString tb = b.trimmed();
    const bool da = isDigits(ta);
    const bool db = isDigits(tb);
    if (da != db)
        return da;
    if (!da)
        return a < b;
    const auto significant = [](const QString& digits) {
        qsizetype first = 0;
        while (first < digits.size() - 1 && digits[first] == u'0')
            ++first;
        return QStringView(digits).mid(first);
    };
    const QStringView sa = significant(ta);
    const QStringView sb = significant(tb);
    if (sa.size() != sb.size())
        return sa.size() < sb.size();
    return sa < sb;
}

/// The largest code, in significant digits, that a double holds exactly.
constexpr qsizetype exactDigits = 15;

/// A digit-only code short enough to be its own key; nothing for any other code.
std::optional<double> numericCode(const QString& text)
{
    const QStringView code = QStringView(text).trimmed();
    if (code.isEmpty() || code.size() > 64)
        return std::nullopt;
    double value = 0;
    qsizetype significant = 0;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (significant > 0 || c != u'0')
            ++significant;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (significant > exactDigits)
        return std::nullopt;
    return value;
}

/// Texts and codes repeat (clients, operators, stores): each distinct value is ranked once and
/// the rows sort by rank, so the costly comparisons run over the distinct values only.
Keys rankedTexts(int rowCount, const std::function<QVariant(int)>& valueOf, KeyKind kind, const QLocale& locale)
{
    Keys keys;
    keys.value.resize(size_t(rowCount));
    keys.null.resize(size_t(rowCount));
    QHash<QString, int> distinctIndex;
    std::vector<QString> distinct;
    std::vector<int> indexOfRow(size_t(rowCount), -1);
    for (int row = 0; row < rowCount; ++row) {
        const QVariant value = valueOf(row);
        if (!value.isValid() || value.isNull()) {
            keys.null[size_t(row)] = 1;
            continue;
        }
        const QString text = value.toString();
        // Order numbers and the like: the number is the key, with nothing to rank.
        if (kind == KeyKind::Code) {
            if (const std::optional<double> number = numericCode(text)) {
                keys.value[size_t(row)] = *number;
                continue;
            }
        }
        auto found = distinctIndex.constFind(text);
        if (found == distinctIndex.constEnd()) {
            found = distinctIndex.insert(text, int(distinct.size()));
            distinct.push_back(text);
        }
        indexOfRow[size_t(row)] = found.value();
    }

    std::vector<int> byValue(distinct.size());
    std::iota(byValue.begin(), byValue.end(), 0);
    std::vector<int> rank(distinct.size());
    if (kind == KeyKind::Code) {
        std::sort(byValue.begin(), byValue.end(), [&](int a, int b) { return codeLess(distinct[size_t(a)], distinct[size_t(b)]); });
        for (size_t i = 0; i < byValue.size(); ++i) {
            const bool tie = i > 0 && !codeLess(distinct[size_t(byValue[i - 1])], distinct[size_t(byValue[i])]);
            rank[size_t(byValue[i])] = tie ? rank[size_t(byValue[i - 1])] : int(i);
        }
    } else {
        QCollator collator(locale);
        std::vector<QCollatorSortKey> sortKeys;
        sortKeys.reserve(distinct.size());
        for (const QString& text : distinct)
            sortKeys.push_back(collator.sortKey(text));
        std::sort(byValue.begin(), byValue.end(),
                  [&](int a, int b) { return sortKeys[size_t(a)].compare(sortKeys[size_t(b)]) < 0; });
        for (size_t i = 0; i < byValue.size(); ++i) {
            const bool tie = i > 0 && sortKeys[size_t(byValue[i - 1])].compare(sortKeys[size_t(byValue[i])]) == 0;
            rank[size_t(byValue[i])] = tie ? rank[size_t(byValue[i - 1])] : int(i);
        }
    }
    // Ranked codes come after every code that is its own number (codeLess agrees: they are the
    // longer digit codes, then the codes with other characters).
    const double rankBase = kind == KeyKind::Code ? 1e15 : 0; // above every 15-digit number, still exact
    for (int row = 0; row < rowCount; ++row) {
        if (!keys.null[size_t(row)] && indexOfRow[size_t(row)] >= 0)
            keys.value[size_t(row)] = rankBase + rank[size_t(indexOfRow[size_t(row)])];
    }
    return keys;
}

Keys numericKeys(int rowCount, const std::function<QVariant(int)>& valueOf, KeyKind kind)
{
    Keys keys;
    keys.value.resize(size_t(rowCount));
    keys.null.resize(size_t(rowCount));
    for (int row = 0; row < rowCount; ++row) {
        const QVariant value = valueOf(row);
        if (!value.isValid() || value.isNull()) {
            keys.null[size_t(row)] = 1;
            continue;
        }
        keys.value[size_t(row)] = kind == KeyKind::DateTime ? wallClockKey(value.toDateTime()) : value.toDouble();
    }
    return keys;
}

} // namespace

// Dates and times arrive as local times and are shown as such: they sort by the date and
// time they read, which needs no time-zone conversion per value.
double wallClockKey(const QDateTime& value)
{
    return double(value.date().toJulianDay()) * 86400000.0 + double(value.time().msecsSinceStartOfDay());
}

std::vector<int> sorted(int rowCount, const std::function<QVariant(int row)>& valueOf, KeyKind kind,
                        Qt::SortOrder order, const QLocale& locale)
{
    const Keys keys = kind == KeyKind::Code || kind == KeyKind::Text ? rankedTexts(rowCount, valueOf, kind, locale)
                                                                      : numericKeys(rowCount, valueOf, kind);
    std::vector<int> rows(static_cast<size_t>(rowCount));
    std::iota(rows.begin(), rows.end(), 0);
    const bool ascending = order == Qt::AscendingOrder;
    // Descending is ascending turned round, nulls included; equal values keep their row order
    // either way, so the tie-break on the row is never reversed.
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        const bool na = keys.null[size_t(a)];
        const bool nb = keys.null[size_t(b)];
        if (na != nb)
            return ascending ? na : nb;
        if (!na) {
            const double va = keys.value[size_t(a)];
            const double vb = keys.value[size_t(b)];
            if (va != vb)
                return ascending ? va < vb : va > vb;
        }
        return a < b;
    });
    return rows;
}

std::vector<int> sortedTexts(int rowCount, const std::function<TextValue(int row)>& textOf, Qt::SortOrder order,
                             const QLocale& locale)
{
    // The distinct texts, found by their bytes: no QString a row.
    std::unordered_map<std::string_view, std::uint32_t> distinctIndex;
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t> indexOfRow(static_cast<size_t>(rowCount));
    constexpr std::uint32_t nullIndex = std::numeric_limits<std::uint32_t>::max();
    for (int row = 0; row < rowCount; ++row) {
        const TextValue value = textOf(row);
        if (value.null) {
            indexOfRow[size_t(row)] = nullIndex;
            continue;
        }
        const auto [found, added] = distinctIndex.try_emplace(value.utf8, std::uint32_t(distinct.size()));
        if (added)
            distinct.push_back(value.utf8);
        indexOfRow[size_t(row)] = found->second;
    }

    // Each distinct text ranked once by the collation; texts the collation finds equal share a rank.
    QCollator collator(locale);
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(distinct.size());
    for (const std::string_view text : distinct)
        sortKeys.push_back(collator.sortKey(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    std::vector<std::uint32_t> byValue(distinct.size());
    std::iota(byValue.begin(), byValue.end(), std::uint32_t(0));
    std::sort(byValue.begin(), byValue.end(), [&](std::uint32_t a, std::uint32_t b) { return sortKeys[a].compare(sortKeys[b]) < 0; });
    std::vector<std::uint32_t> rank(distinct.size());
    for (size_t i = 0; i < byValue.size(); ++i) {
        const bool tie = i > 0 && sortKeys[byValue[i - 1]].compare(sortKeys[byValue[i]]) == 0;
        rank[byValue[i]] = tie ? rank[byValue[i - 1]] : std::uint32_t(i);
    }

    // One 64-bit key a row: nulls apart (first ascending, last descending), then the rank
    // (turned round when descending), then the row itself, so equal texts keep their order.
    const bool ascending = order == Qt::AscendingOrder;
    const std::uint64_t top = std::uint64_t(distinct.size());
    std::vector<std::uint64_t> keys(static_cast<size_t>(rowCount));
    for (int row = 0; row < rowCount; ++row) {
        const std::uint32_t index = indexOfRow[size_t(row)];
        std::uint64_t key;
        if (index == nullIndex)
            key = ascending ? 0 : std::uint64_t(1) << 63;
        else
            key = (ascending ? std::uint64_t(1) << 63 : 0) | ((ascending ? rank[index] : top - rank[index]) << 32);
        keys[size_t(row)] = key | std::uint32_t(row);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<int> rows(static_cast<size_t>(rowCount));
    for (size_t k = 0; k < keys.size(); ++k)
        rows[k] = int(keys[k] & 0xFFFFFFFFu);
    return rows;
}

std::vector<int> sortedNumbers(int rowCount, const std::function<NumberValue(int row)>& numberOf, Qt::SortOrder order)
{
    // Each value turned into an unsigned key of the same order (the sign bit flipped for
    // positives, every bit for negatives), turned round when descending; the row breaks ties,
    // so equal values keep their order both ways. Nulls keep the order of their rows too,
    // before the values ascending and after them descending.
    struct Entry {
        std::uint64_t key;
        std::uint32_t row;
    };
    const bool ascending = order == Qt::AscendingOrder;
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(rowCount));
    std::vector<int> nulls;
    for (int row = 0; row < rowCount; ++row) {
        const NumberValue number = numberOf(row);
        if (number.null) {
            nulls.push_back(row);
            continue;
        }
        double value = number.value;
        if (value == 0)
            value = 0; // minus zero
        else if (std::isnan(value))
            value = std::numeric_limits<double>::quiet_NaN(); // one NaN, above +inf
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        std::uint64_t key = bits >> 63 ? ~bits : bits | std::uint64_t(1) << 63;
        if (!ascending)
            key = ~key;
        entries.push_back({key, std::uint32_t(row)});
    }
    // The entries are in row order, so a stable sort by the key alone breaks ties by the row.
    // A long list goes through a radix sort, eleven bits at a time, from the lowest: it never
    // compares, and a digit that every key shares costs no pass.
    constexpr size_t radixFrom = 4096;
    if (entries.size() < radixFrom) {
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    } else {
        constexpr int bits = 11, passes = (64 + bits - 1) / bits;
        constexpr std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
        std::vector<std::uint32_t> counts(size_t(passes) << bits);
        for (const Entry& entry : entries) {
            for (int pass = 0; pass < passes; ++pass)
                ++counts[(size_t(pass) << bits) + size_t((entry.key >> (pass * bits)) & mask)];
        }
        std::vector<Entry> other(entries.size());
        for (int pass = 0; pass < passes; ++pass) {
            std::uint32_t* count = counts.data() + (size_t(pass) << bits);
            if (count[(entries.front().key >> (pass * bits)) & mask] == entries.size())
                continue; // every key has this digit
            std::uint32_t at = 0;
            for (size_t digit = 0; digit <= mask; ++digit)
                at += std::exchange(count[digit], at);
            for (const Entry& entry : entries)
                other[count[(entry.key >> (pass * bits)) & mask]++] = entry;
            entries.swap(other);
        }
    }
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(rowCount));
    if (ascending)
        rows.insert(rows.end(), nulls.begin(), nulls.end());
    for (const Entry& entry : entries)
        rows.push_back(int(entry.row));
    if (!ascending)
        rows.insert(rows.end(), nulls.begin(), nulls.end());
    return rows;
}

} // namespace RowOrder
