#pragma once

#include "DataSource.h"
#include "FrameworkExport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class TField;

/// Follows one field of a data source's current record; empty while the data set is closed.
class FW_API TDataLink {
public:
    TDataLink(std::function<void(const QString&)> show);
    ~TDataLink();
    void Set(TDataSource* source, const QString& fieldName);
    TDataSource* DataSource() const { return m_source; }
    const QString& DataField() const { return m_fieldName; }
    void refresh();

private:
    std::function<void(const QString&)> m_show;
    QPointer<TDataSource> m_source;
    QString m_fieldName;
    int m_listener = 0;
};

/// A read-only memo bound to a text field.
class FW_API TDBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);
    void SetDataField(TDataSource* source, const QString& fieldName) { m_link.Set(source, fieldName); }
    TDataLink& link() { return m_link; }

private:
    TDataLink m_link;
};

/// A label bound to a text field.
class FW_API TDBText : public QLabel {
    Q_OBJECT
public:
    explicit TDBText(QWidget* parent = nullptr);
    void SetDataField(TDataSource* source, const QString& fieldName) { m_link.Set(source, fieldName); }
    TDataLink& link() { return m_link; }
    /// What the text is ("Cliente"): a screen reader reads "Cliente: ACME Ltda" instead of a bare
    /// name. Empty: the text alone.
    QString AccessibleCaption;

private:
    TDataLink m_link;
};

/// First, prior, next and last over a data source.
class FW_API TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;
    void SetDataSource(TDataSource* source);
    QStringList Hints;

private:
    void updateButtons();

    QPointer<TDataSource> m_source;
    int m_listener = 0;
    QList<QWidget*> m_buttons;
};
