#include "services/ListPickerDialog.h"

#include "services/RowsModel.h"

#include "DataSet.h"
#include "Field.h"

#include "services/SuiteDialog.h"
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

ListPickerDialog::ListPickerDialog(QWidget* parent, TDataSet* dataSet, const QString& keyField, const QString& title,
                                   const QStringList& marked)
    : QDialog(parent)
    , m_model(new QStandardItemModel(this))
    , m_view(new QTableView(this))
{
    setObjectName(QStringLiteral("ListPickerDialog"));
    SetUpSuiteDialog(this);
    setWindowTitle(title);
    fillRowsModel(m_model, dataSet, true);
    TField* key = dataSet->FieldByName(keyField);
    for (int row = 0; row < dataSet->RecordCount(); ++row) {
        TDataSet::RecordView view(dataSet, row);
        m_keys.append(key->AsString());
        if (marked.contains(m_keys.last()))
            m_model->item(row, 0)->setCheckState(Qt::Checked);
    }
    m_view->setObjectName(QStringLiteral("rows"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->installEventFilter(this);
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() != 0) {
            QStandardItem* item = m_model->item(index.row(), 0);
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    });

    auto* markAll = new QPushButton(tr("Marcar todos"), this);
    markAll->setObjectName(QStringLiteral("markAll"));
    auto* clear = new QPushButton(tr("Desmarcar todos"), this);
    clear->setObjectName(QStringLiteral("clearAll"));
    connect(markAll, &QPushButton::clicked, this, [this] { setAllMarked(true); });
    connect(clear, &QPushButton::clicked, this, [this] { setAllMarked(false); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Confirmar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(markAll);
    row->addWidget(clear);
    row->addStretch();
    row->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(row);
    resize(560, 360);
}

QStringList ListPickerDialog::markedKeys() const
{
    QStringList keys;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->item(row, 0)->checkState() == Qt::Checked)
            keys.append(m_keys[row]);
    }
    return keys;
}

void ListPickerDialog::setAllMarked(bool marked)
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->item(row, 0)->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
}

bool ListPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        const QModelIndex index = m_view->currentIndex();
        if (index.isValid()) {
            QStandardItem* item = m_model->item(index.row(), 0);
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
