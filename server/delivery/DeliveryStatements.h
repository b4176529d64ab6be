#pragma once

#include "DataPacket.h"
#include "ServerSchema.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <string>
#include <vector>

/// A bad argument of a remote method: answered with -32602 and this message.
struct DeliveryArgumentError {
    QString message;
};

/// A statement to run: its text with "?" placeholders, its values, the packet's columns.
struct DeliveryQuery {
    std::string sql;
    std::vector<std::string> values;
    const QVector<TPacketField>* fields = nullptr;
    bool sortConsumers = false; // getConsumidor's rows are put in order after reading
    bool streamed = false; // a list that grows with the database: its rows go out as they come
};

/// The statement of each method of Pdx47200.rdmConsDelivery, in the database's dialect, from
/// the method's arguments. Every argument is checked first (DeliveryArgumentError), and every
/// value reaches the database as a parameter of its own protocol; the list texts are parsed
/// strictly and passed as one JSON array parameter. Each statement selects its columns in the
/// order of the method's packet in the contract.
class DeliveryStatements {
public:
    explicit DeliveryStatements(ServerDb::Dialect dialect);

    DeliveryQuery getDelivery(const QStringList& params) const;
    DeliveryQuery getItens(const QStringList& params) const;
    DeliveryQuery getReceb(const QStringList& params) const;
    DeliveryQuery getConsumidor(const QStringList& params) const;

private:
    /// The dialect's expression that reads a stored date and time as "YYYY-MM-DD HH:MM:SS[.mmm]".
    std::string dateTimeText(const char* column) const;
    /// getDelivery's trailing value column: ", <the order's value> ".
    std::string orderValue() const;
    /// The dialect's sub-select that yields the texts of a bound JSON array.
    const char* listSource() const;
    /// A bound date and time ("YYYY-MM-DD" for a day's start, "YYYY-MM-DD HH:MM:SS.mmm"),
    /// compared with a stored one.
    std::string timeBound() const;

    ServerDb::Dialect m_dialect;
};

/// A value as quoted in a message: short enough for a dialog.
QString shownArgument(const QString& value);
