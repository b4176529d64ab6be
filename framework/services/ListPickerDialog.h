#pragma once

#include "FrameworkExport.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;
class TDataSet;

/// Lets the user mark any number of a data set's rows, with mark-all and clear; Space toggles
/// the current row. A search box narrows the rows shown to those whose texts hold what is
/// typed (codes or names, case and accents ignored); mark-all and clear act on the rows shown.
/// The keys of the marked rows come back in row order, shown or not.
class FW_API ListPickerDialog : public QDialog {
    Q_OBJECT
public:
    ListPickerDialog(QWidget* parent, TDataSet* dataSet, const QString& keyField, const QString& title,
                     const QStringList& marked);
    QStringList markedKeys() const;
    /// Marks or clears every row shown.
    void setAllMarked(bool marked);
    /// Shows only the rows that match the text; an empty text shows them all.
    void narrowTo(const QString& typed);
    int shownRowCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggle(int row);
    void showCounts();

    QStandardItemModel* m_model;
    QTableView* m_view;
    QLineEdit* m_search;
    QLabel* m_counts;
    QStringList m_keys;
};
