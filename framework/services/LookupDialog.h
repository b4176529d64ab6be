#pragma once

#include <QDialog>

class TDataSet;
class QTableView;

/// Offers the rows of a data set; the chosen row becomes the data set's current record.
class LookupDialog : public QDialog {
    Q_OBJECT
public:
    LookupDialog(QWidget* parent, TDataSet* dataSet, const QString& title);
    int chosenRow() const;

private:
    QTableView* m_view;
};
