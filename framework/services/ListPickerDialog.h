#pragma once

#include "FrameworkExport.h"

#include <QDialog>
#include <QStringList>

class QStandardItemModel;
class QTableView;
class TDataSet;

/// Lets the user mark any number of a data set's rows, with mark-all and clear; Space toggles
/// the current row. The keys of the marked rows come back in row order.
class FW_API ListPickerDialog : public QDialog {
    Q_OBJECT
public:
    ListPickerDialog(QWidget* parent, TDataSet* dataSet, const QString& keyField, const QString& title,
                     const QStringList& marked);
    QStringList markedKeys() const;
    void setAllMarked(bool marked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStandardItemModel* m_model;
    QTableView* m_view;
    QStringList m_keys;
};
