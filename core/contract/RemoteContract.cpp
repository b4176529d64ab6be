/*
 * Looks names up in the contract tables and turns the tables into Qt types. Lookups scan in table
 * order and return a pointer or reference into the table itself, so the result lasts only as long
 * as the table does.
 */
#include "contract/RemoteContract.h"

#include <stdexcept>

#include <QStringList>

namespace Contract {

const Method* findMethod(const Module& module, QStringView name)
{
    for (const Method& method : module.methods) {
        // An exact match, case included.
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
    QStringList names;
    for (std::string_view argument : method.arguments)
        names.append(text(argument));
    // Without this return, a method with no optional arguments would end in an empty " [, ]".
    if (method.optional == 0)
        return names.join(QStringLiteral(", "));
    // For getDelivery, 8 arguments less 2 optional leave 6: mid(6) takes DataInicial and
    // DataFinal, and mid(0, 6) the rest.
    const QStringList optional = names.mid(method.requiredCount());
    return names.mid(0, method.requiredCount()).join(QStringLiteral(", ")) + QStringLiteral(" [, ")
        + optional.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QVector<TPacketField> packetFields(const Method& method)
{
    QVector<TPacketField> fields;
    fields.reserve(qsizetype(method.columns.size()));
    for (const Column& column : method.columns)
        fields.append({text(column.name), column.type, column.size});
    return fields;
}

} // namespace Contract
