#pragma once

#include "DataPacket.h"
#include "CoreExport.h"

#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class TDataSet;

enum class TFieldKind { Data, Calculated };

enum TProviderFlag { pfInUpdate = 0x1, pfInWhere = 0x2, pfInKey = 0x4, pfHidden = 0x8 };
Q_DECLARE_FLAGS(TProviderFlags, TProviderFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProviderFlags)

/// A persistent field object of a data set: declared in order, bound by name to a packet or
/// query column when the data set opens. It reads the value of the record in view: the current
/// record, or the row a grid is painting.
class CORE_API TField : public QObject {
    Q_OBJECT
public:
    using GetTextHandler = std::function<void(TField* sender, QString& text, bool displayText)>;

    TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size = 0,
           TFieldKind kind = TFieldKind::Data);

    // Design-time properties.
    QString DisplayLabel; // column title; the field name serves when empty
    QString Origin;       // descriptive: the server table and column the value comes from
    bool Visible = true;
    TProviderFlags ProviderFlags = TProviderFlags(pfInUpdate) | pfInWhere;
    QString DisplayFormat; // float fields: number notation for display
    QString EditFormat;    // float fields: number notation for editing
    bool IsCode = false;   // text fields: holds a code, which sorts by value rather than as words
    GetTextHandler OnGetText;
    /// The tooltip of the field's cells (a code's full meaning); none when unset.
    std::function<QString(TField* sender)> OnGetHint;

    const QString& FieldName() const { return m_fieldName; }
    QString DisplayName() const { return DisplayLabel.isEmpty() ? m_fieldName : DisplayLabel; }
    TFieldType DataType() const { return m_type; }
    int Size() const { return m_size; }
    TFieldKind FieldKind() const { return m_kind; }
    bool Calculated() const { return m_kind == TFieldKind::Calculated; }
    TDataSet* DataSet() const { return m_dataSet; }
    int Index() const;

    /// The value of the record in view; an invalid QVariant when null.
    QVariant Value() const;
    bool IsNull() const;
    /// The stored value as text: no text handler, no display format; empty when null.
    QString AsString() const;
    double AsFloat() const; // 0 when null
    QDateTime AsDateTime() const;

    /// The text for editing and for display: the text handler when there is one, else the
    /// stored value as text, with the edit or display format for float fields.
    QString Text() const;
    QString DisplayText() const;
    /// The tooltip text of the record in view; empty without OnGetHint.
    QString HintText() { return OnGetHint ? OnGetHint(this) : QString(); }

    /// Writes the value of a calculated field while its data set calculates the record in view.
    void SetValue(const QVariant& value);
    void SetAsFloat(double value) { SetValue(value); }
    void Clear() { SetValue(QVariant()); }

private:
    QString formattedText(bool displayText) const;

    TDataSet* m_dataSet;
    QString m_fieldName;
    TFieldType m_type;
    int m_size;
    TFieldKind m_kind;
};
