/*
 * Shows a data set's rows in a read-only table and reports which one the user settled on. The
 * constructor copies the rows into a model, starts on the current record and wires the buttons;
 * chosenRow is meant to be read once the dialog has closed. The dialog does not move the data set
 * to the choice itself: TQtInteraction::pickRow does, and only after an accept.
 */
#include "services/LookupDialog.h"

#include "services/RowsModel.h"

#include "DataSet.h"

#include "services/SuiteDialog.h"
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

LookupDialog::LookupDialog(QWidget* parent, TDataSet* dataSet, const QString& title)
    : QDialog(parent)
    , m_view(new QTableView(this))
{
    setObjectName(QStringLiteral("LookupDialog"));
    SetUpSuiteDialog(this, SuiteHelp::Lookup);
    setWindowTitle(title);
    auto* model = new QStandardItemModel(this);
    fillRowsModel(model, dataSet, false);
    m_view->setObjectName(QStringLiteral("rows"));
    m_view->setModel(model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    // A negative CurrentRow falls back to row 0; in a table without rows nothing gets selected.
    m_view->selectRow(std::max(0, dataSet->CurrentRow()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Selecionar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_view, &QTableView::doubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(buttons);
    resize(480, 320);
}

int LookupDialog::chosenRow() const
{
    const QModelIndex index = m_view->currentIndex();
    // Model rows follow record order, so the number serves directly for MoveTo; -1, as in an empty
    // table, makes pickRow return false.
    return index.isValid() ? index.row() : -1;
}
