/*
 * Looks up methods and columns in the contract's constant tables and derives argument texts,
 * accepted counts and packet fields from them, with Method::takes() deciding where a call may
 * stop.
 */
#include "contract/RemoteContract.h"

#include <stdexcept>

#include <QStringList>

namespace Contract {

const Method* findMethod(const Module& module, QStringView name)
{
    for (const Method& method : module.methods) {
        // The match is exact, case included, and the pointer returned leads into the module's own
        // table.
        if (name == QLatin1String(method.name.data(), qsizetype(method.name.size())))
            return &method;
    }
    return nullptr;
}

const Column& column(const Method& method, std::string_view name)
{
    for (const Column& c : method.columns) {
        if (c.name == name)
            return c;
    }
    throw std::logic_error(std::string(method.name) + " has no column " + std::string(name));
}

QStringList methodNames(const Module& module)
{
    QStringList names;
    for (const Method& method : module.methods)
        names.append(text(method.name));
    return names;
}

QString argumentList(const Method& method)
{
    QString list;
    int open = 0;
    for (int k = 0; k < method.argumentCount(); ++k) {
        // takes(k) tells whether a call may stop before argument k. For getDelivery it holds at 6
        // and 8 but not at 7, as DataInicial needs DataFinal, so two brackets open.
        if (k > 0 && method.takes(k)) {
            list += QStringLiteral(" [, ");
            ++open;
        } else if (k > 0) {
            list += QStringLiteral(", ");
        }
        list += text(method.arguments[size_t(k)].name);
    }
    return list + QString(open, QLatin1Char(']'));
}

QList<int> acceptedCounts(const Method& method)
{
    QList<int> counts;
    for (int k = method.requiredCount(); k <= method.argumentCount(); ++k) {
        if (method.takes(k))
            counts.append(k);
    }
    return counts;
}

QVector<TPacketField> packetFields(const Method& method, AskedColumns asked)
{
    // Asked columns are cut from the end: getDelivery has 9 columns, or 8 when they are left out.
    const size_t count = asked == AskedColumns::Included ? method.columns.size() : size_t(method.plainColumnCount());
    QVector<TPacketField> fields;
    fields.reserve(qsizetype(count));
    for (const Column& column : method.columns.first(count))
        fields.append({text(column.name), column.type, column.size});
    return fields;
}

} // namespace Contract
