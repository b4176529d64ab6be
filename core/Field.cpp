/*
 * Reads, formats and writes one column of a data set without holding a value: Value asks the set
 * for the row in view on each call, so one field object serves both the cursor and a row being
 * painted. Text and DisplayText share formattedText, which prefers the OnGetText handler, then a
 * float format, then AsString.
 */
#include "Field.h"

#include "DataSet.h"
#include "Errors.h"
#include "Formats.h"

#include <QCoreApplication>

namespace {

// Forms drawn in a comma-decimal locale often carry a float format such as "0,00": a comma and
// two digit places, no point. Read literally it would ask for grouping and no decimals; it was
// written, and is read here, as two decimals.
QString effectiveFloatFormat(const QString& format)
{
    // "0,00" becomes "0.00", while "#,##0" stays as it is, having three places after the comma.
    if (format.contains(QLatin1Char('.')) || !format.contains(QLatin1Char(',')))
        return format;
    const QString afterComma = format.section(QLatin1Char(','), -1);
    const bool twoPlaces = afterComma.size() == 2
        && afterComma.count(QLatin1Char('0')) + afterComma.count(QLatin1Char('#')) == 2;
    if (!twoPlaces)
        return format;
    QString asDecimal = format;
    // Just the last comma turns into a point, so "#,##0,00" becomes "#,##0.00" and keeps its
    // grouping.
    asDecimal[asDecimal.lastIndexOf(QLatin1Char(','))] = QLatin1Char('.');
    return asDecimal;
}

} // namespace

TField::TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size, TFieldKind kind)
    : QObject(dataSet)
    , m_dataSet(dataSet)
    , m_fieldName(fieldName)
    , m_type(type)
    , m_size(size)
    , m_kind(kind)
{
    setObjectName(fieldName);
    // Registration appends, so the order of construction is the order of Index(). The set is also
    // the QObject parent and deletes the field.
    dataSet->addField(this);
}

int TField::Index() const
{
    return int(m_dataSet->Fields().indexOf(const_cast<TField*>(this)));
}

QVariant TField::Value() const
{
    return m_dataSet->fieldValue(this);
}

bool TField::IsNull() const
{
    return !Value().isValid() || Value().isNull();
}

QString TField::AsString() const
{
    const QVariant value = Value();
    if (!value.isValid() || value.isNull())
        return QString();
    switch (m_type) {
    case TFieldType::String: return value.toString();
    case TFieldType::DateTime: return DateTimeToStr(value.toDateTime());
    case TFieldType::Float: return FloatToStr(value.toDouble());
    case TFieldType::Integer: return QString::number(value.toLongLong());
    }
    return value.toString();
}

double TField::AsFloat() const
{
    const QVariant value = Value();
    return value.isValid() && !value.isNull() ? value.toDouble() : 0.0;
}

QDateTime TField::AsDateTime() const
{
    return Value().toDateTime();
}

QString TField::formattedText(bool displayText) const
{
    // The handler comes before any null test, so it also decides what a null value shows.
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField*>(this), text, displayText);
        return text;
    }
    if (m_type == TFieldType::Float && !IsNull()) {
        const QString format = displayText ? DisplayFormat : (EditFormat.isEmpty() ? DisplayFormat : EditFormat);
        if (!format.isEmpty())
            return FormatFloat(effectiveFloatFormat(format), AsFloat());
    }
    return AsString();
}

QString TField::Text() const
{
    return formattedText(false);
}

QString TField::DisplayText() const
{
    return formattedText(true);
}

void TField::SetValue(const QVariant& value)
{
    // Only the set's calculation pass takes a value: it wipes calculated values whenever a record
    // is read into view.
    if (!Calculated() || m_dataSet->State() != TDataSetState::dsCalcFields) {
        throw EFrameworkError(QCoreApplication::translate("TField", "O campo %1 de %2 não pode ser alterado: os dados são somente leitura.")
                                  .arg(m_fieldName, m_dataSet->objectName()));
    }
    m_dataSet->setCalculatedValue(this, value);
}
