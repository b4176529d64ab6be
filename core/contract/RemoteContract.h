#pragma once

#include "CoreExport.h"
#include "DataPacket.h"

#include <QList>
#include <QString>
#include <QVector>

#include <span>
#include <string_view>

/// What a remote data module offers, as plain data that the server, the client and any packet
/// encoder read alike: the module's name, its methods with their arguments, and the columns of
/// the packet each method answers with.
namespace Contract {

/// One packet column: its name, type and, for a text, the most characters it holds.
struct Column {
    std::string_view name;
    TFieldType type = TFieldType::String;
    int size = 0;
};

/// Whether a call may leave an argument out. Optional arguments came later and trail the
/// others, so that a client made before them still calls the method as it always did; a call
/// leaves out the optional ones from some point on, never one in between. `WithNext` is sent
/// only together with the argument after it (the two ends of a period).
enum class Presence { Required, Optional, OptionalWithNext };

/// One argument of a method: its name, the most characters it takes (for a list text, each of
/// its values: the list itself grows with the choice), and whether a call may leave it out.
struct Argument {
    std::string_view name;
    int longest = 0;
    Presence presence = Presence::Required;
    bool list = false;

    constexpr bool optional() const { return presence != Presence::Required; }
};

/// One late-bound method: its name, its arguments in the order they are sent, and its packet.
/// The last `askedColumns` columns come only to a call that asks for them (an argument says
/// so); without it the packet is the one the method always answered.
struct Method {
    std::string_view name;
    std::span<const Argument> arguments;
    std::span<const Column> columns;
    int askedColumns = 0;

    constexpr int argumentCount() const { return int(arguments.size()); }
    constexpr int requiredCount() const
    {
        int count = 0;
        while (count < argumentCount() && !arguments[size_t(count)].optional())
            ++count;
        return count;
    }
    /// Whether a call with that many arguments is well-formed: all of them, or every one up to
    /// a place where the optional ones may stop.
    constexpr bool takes(qsizetype count) const
    {
        if (count == argumentCount())
            return true;
        if (count < requiredCount() || count > argumentCount())
            return false;
        return count == 0 || arguments[size_t(count - 1)].presence != Presence::OptionalWithNext;
    }
    /// The packet's columns when the call asks for none of the asked ones.
    constexpr int plainColumnCount() const { return int(columns.size()) - askedColumns; }
};

/// A remote data module: the name in its path and its methods.
struct Module {
    std::string_view name;
    std::span<const Method> methods;
};

/// The place of a column in the method's packet, or -1; for checks at compile time.
constexpr int columnIndex(const Method& method, std::string_view name)
{
    for (size_t c = 0; c < method.columns.size(); ++c) {
        if (method.columns[c].name == name)
            return int(c);
    }
    return -1;
}

/// The method of that name, or nullptr.
CORE_API const Method* findMethod(const Module& module, QStringView name);

/// The column of that name in the method's packet. A name the packet lacks is a fault of the
/// program, not of its data: std::logic_error names it.
CORE_API const Column& column(const Method& method, std::string_view name);

/// The names of the module's methods, in order.
CORE_API QStringList methodNames(const Module& module);

/// The method's arguments as a reader would list them: "CdFilial, NrSeqVendaPV"; optional ones
/// in brackets, each place where a call may stop opening one:
/// "CdFilial, ... [, DataInicial, DataFinal [, ComValores]]".
CORE_API QString argumentList(const Method& method);

/// The counts of arguments a call may send, fewest first: {6, 8, 9}.
CORE_API QList<int> acceptedCounts(const Method& method);

/// Whether a packet carries the columns a call must ask for.
enum class AskedColumns { Included, LeftOut };

/// The packet fields of the method's answer, in column order.
CORE_API QVector<TPacketField> packetFields(const Method& method, AskedColumns asked = AskedColumns::Included);

/// A contract text as a QString (the contract's texts are ASCII).
inline QString text(std::string_view value) { return QString::fromLatin1(value.data(), qsizetype(value.size())); }

} // namespace Contract
