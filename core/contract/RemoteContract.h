#pragma once

#include "CoreExport.h"
#include "DataPacket.h"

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

/// One late-bound method: its name, its arguments in the order they are sent, and its packet.
/// The last `optional` arguments may be left out, all of them together, so that a client made
/// before they existed still calls the method as it always did.
struct Method {
    std::string_view name;
    std::span<const std::string_view> arguments;
    std::span<const Column> columns;
    int optional = 0;

    int argumentCount() const { return int(arguments.size()); }
    int requiredCount() const { return argumentCount() - optional; }
    /// Whether a call with that many arguments is well-formed: all of them, or the required ones.
    bool takes(qsizetype count) const { return count == argumentCount() || count == requiredCount(); }
};

/// A remote data module: the name in its path and its methods.
struct Module {
    std::string_view name;
    std::span<const Method> methods;
};

/// The method of that name, or nullptr.
CORE_API const Method* findMethod(const Module& module, QStringView name);

/// The column of that name in the method's packet. A name the packet lacks is a fault of the
/// program, not of its data: std::logic_error names it.
CORE_API const Column& column(const Method& method, std::string_view name);

/// The names of the module's methods, in order.
CORE_API QStringList methodNames(const Module& module);

/// The method's arguments as a reader would list them: "CdFilial, NrSeqVendaPV"; optional ones
/// in brackets: "CdFilial, ... [, DataInicial, DataFinal]".
CORE_API QString argumentList(const Method& method);

/// The packet fields of the method's answer, in column order.
CORE_API QVector<TPacketField> packetFields(const Method& method);

/// A contract text as a QString (the contract's texts are ASCII).
inline QString text(std::string_view value) { return QString::fromLatin1(value.data(), qsizetype(value.size())); }

} // namespace Contract
