/*
 * Loads a data packet into a data set once it is known to fit the declared fields. The full load
 * and the preview share one binding step, which changes nothing in the set and yields the column
 * of each field. After it the values are moved into the base class, which reads them through that
 * map. The full load replaces the rows and opens the set; the preview leaves rows, state and
 * cursor alone.
 */
#include "ClientDataSet.h"

#include "Errors.h"
#include "Field.h"
#include "wire/PacketCodec.h"

#include <QCoreApplication>

namespace {

bool typesMatch(TFieldType field, TFieldType column)
{
    // Widening goes one way: a Float field takes an Integer column, but an Integer field refuses a
    // Float column, whose values may have fractions.
    if (field == TFieldType::Float)
        return column == TFieldType::Float || column == TFieldType::Integer;
    return field == column;
}

bool valueMatches(TFieldType column, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    switch (column) {
    case TFieldType::String: return value.typeId() == QMetaType::QString;
    case TFieldType::Float: return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
    case TFieldType::Integer: return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int;
    case TFieldType::DateTime: return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid();
    }
    return false;
}

/// The same check on the stored kind, without building the value: only the rare values of
/// another type are looked at whole.
bool valueMatches(TFieldType column, const TPacketValues& values, size_t index)
{
    using Kind = TPacketValues::Kind;
    switch (values.kind(index)) {
    case Kind::Null: return true;
    case Kind::Text: return column == TFieldType::String;
    case Kind::Double: return column == TFieldType::Float;
    case Kind::LongLong: return column == TFieldType::Float || column == TFieldType::Integer;
    case Kind::WallClock: return column == TFieldType::DateTime;
    case Kind::Other: return valueMatches(column, values.at(index));
    }
    return false;
}

} // namespace

TClientDataSet::TClientDataSet(QObject* owner)
    : TDataSet(owner)
{
}

void TClientDataSet::InternalOpen()
{
    // Reached from Open() on a closed set, which has no rows to show; SetData opens the set
    // through openLoaded() and does not come here.
    throw EFrameworkError(tr("%1: não há pacote de dados para abrir.").arg(objectName()));
}

QVector<int> TClientDataSet::bindFields(const TDataPacket& packet) const
{
    // Rows are cut from one flat vector: a count that is no multiple of the columns would shift
    // every value after the short row into the wrong field.
    const size_t columns = size_t(packet.columnCount());
    if ((columns == 0 && !packet.values.empty()) || (columns > 0 && packet.values.size() % columns != 0)) {
        throw EFrameworkError(tr("O pacote recebido para %1 está malformado: %2 valores para %3 colunas.")
                                  .arg(objectName())
                                  .arg(packet.values.size())
                                  .arg(columns));
    }
    QVector<int> columnOfField;
    columnOfField.reserve(Fields().size());
    for (const TField* field : Fields()) {
        if (field->Calculated()) {
            // The map runs parallel to Fields(), so a calculated field still takes a slot; -1
            // sends its reads to the calculated values instead of a column.
            columnOfField.append(-1);
            continue;
        }
        const int column = packet.indexOf(field->FieldName());
        if (column < 0)
            throw EFrameworkError(tr("O pacote recebido para %1 não traz o campo %2.").arg(objectName(), field->FieldName()));
        if (!typesMatch(field->DataType(), packet.fields[column].type)) {
            throw EFrameworkError(tr("O campo %1 de %2 recebeu dados do tipo %3; o esperado é %4.")
                                      .arg(field->FieldName(), objectName(), QLatin1String(Wire::typeName(packet.fields[column].type)),
                                           QLatin1String(Wire::typeName(field->DataType()))));
        }
        columnOfField.append(column);
    }

    const int rows = packet.rowCount();
    for (int f = 0; f < Fields().size(); ++f) {
        const int column = columnOfField[f];
        if (column < 0)
            continue;
        const TField* field = Fields()[f];
        // Values are checked against the column's type, not the field's: a double in an Integer
        // column is refused even when the field is Float.
        const TFieldType type = packet.fields[column].type;
        const bool limited = field->DataType() == TFieldType::String && field->Size() > 0;
        // What the decoder checked need not be read again: the kinds, and the lengths when
        // the column is no wider than the field.
        if (packet.checked && (!limited || packet.fields[column].size <= field->Size()))
            continue;
        for (int row = 0; row < rows; ++row) {
            // Row-major position: with 3 columns, row 2 and column 1 give 2 * 3 + 1 = 7.
            const size_t index = size_t(row) * columns + size_t(column);
            if (!valueMatches(type, packet.values, index)) {
                throw EFrameworkError(tr("O campo %1 de %2 recebeu um valor inválido na linha %3.")
                                          .arg(field->FieldName(), objectName())
                                          .arg(row + 1));
            }
            if (!limited)
                continue;
            // Stays 0 for nulls and for texts short enough by their bytes alone, so both pass the
            // test below. With a size of 5, "ação" takes 6 bytes in UTF-8 and is therefore
            // counted, and its 4 characters pass.
            qsizetype length = 0;
            switch (packet.values.kind(index)) {
            case TPacketValues::Kind::Text:
                // A text of no more bytes than the field's size cannot be longer than it.
                if (packet.values.text(index).size() > size_t(field->Size()))
                    length = packet.values.textLength(index);
                break;
            case TPacketValues::Kind::Other:
                length = packet.values.at(index).toString().size();
                break;
            default:
                break;
            }
            if (length > field->Size()) {
                throw EFrameworkError(tr("O campo %1 de %2 recebeu um texto de %3 caracteres na linha %4; o máximo é %5.")
                                          .arg(field->FieldName(), objectName())
                                          .arg(length)
                                          .arg(row + 1)
                                          .arg(field->Size()));
            }
        }
    }
    return columnOfField;
}

void TClientDataSet::SetData(TDataPacket packet)
{
    // Binding comes first because it can throw: until it returns, the old rows are in place and an
    // open set is still open.
    QVector<int> columnOfField = bindFields(packet);
    const int columns = packet.columnCount();
    // Must precede setRows, since closing clears the rows. It also takes an open set to inactive;
    // otherwise openLoaded would find the state already dsBrowse and report no state change to the
    // data sources.
    Close();
    setRows(std::move(packet.values), columns, std::move(columnOfField));
    openLoaded();
}

bool TClientDataSet::ShowPreview(TDataPacket firstRows)
{
    QVector<int> columnOfField;
    try {
        columnOfField = bindFields(firstRows);
    } catch (const EFrameworkError&) {
        // Nothing has reached the base class yet, so an earlier preview, if any, stays shown.
        return false;
    }
    showPreview(std::move(firstRows.values), firstRows.columnCount(), std::move(columnOfField));
    return true;
}
