/*
 * Lets the user tick rows of a data set and hands back the keys of the ticked ones. The
 * constructor copies the rows into a model and their keys into m_keys, and from then on the dialog
 * works on those copies. The check state in column 0 is the only record of what is marked; typing
 * in the search box merely hides rows in the view. Each change of a check state comes back through
 * itemChanged, which refreshes the counts.
 */
#include "services/ListPickerDialog.h"

#include "services/RowsModel.h"

#include "DataSet.h"
#include "Field.h"
#include "services/Procurar.h"

#include "services/SuiteDialog.h"
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

ListPickerDialog::ListPickerDialog(QWidget* parent, TDataSet* dataSet, const QString& keyField, const QString& title,
                                   const QStringList& marked)
    : QDialog(parent)
    , m_model(new QStandardItemModel(this))
    , m_view(new QTableView(this))
    , m_search(new QLineEdit(this))
    , m_counts(new QLabel(this))
{
    setObjectName(QStringLiteral("ListPickerDialog"));
    SetUpSuiteDialog(this);
    setWindowTitle(title);
    fillRowsModel(m_model, dataSet, true);
    // m_keys runs parallel to the model: entry n is the key of row n. Sorting, inserting or
    // removing model rows later would make markedKeys return the wrong keys.
    TField* key = dataSet->FieldByName(keyField);
    for (int row = 0; row < dataSet->RecordCount(); ++row) {
        TDataSet::RecordView view(dataSet, row);
        m_keys.append(key->AsString());
        // Keys in marked that match no row are ignored, so they are also absent from the result.
        if (marked.contains(m_keys.last()))
            m_model->item(row, 0)->setCheckState(Qt::Checked);
    }
    m_view->setObjectName(QStringLiteral("rows"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    // Each column as wide as what it holds, on one line: at the default width the client's
    // name beside a consumer broke in two.
    m_view->setWordWrap(false);
    m_view->resizeColumnsToContents();
    m_view->installEventFilter(this);
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Column 0 carries the check box, which the view flips by itself. Toggling here too would
        // undo that click.
        if (index.column() != 0)
            toggle(index.row());
    });
    // Connected after the initial marks are set, so filling the list does not recount at each row.
    // The showCounts call near the end of the constructor gives the first figures.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this] { showCounts(); });

    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(tr("código ou nome"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& typed) { narrowTo(typed); });
    auto* searchLabel = new QLabel(tr("&Procurar:"), this);
    searchLabel->setBuddy(m_search);
    m_counts->setObjectName(QStringLiteral("counts"));

    auto* markAll = new QPushButton(tr("&Marcar todos"), this);
    markAll->setObjectName(QStringLiteral("markAll"));
    auto* clear = new QPushButton(tr("&Desmarcar todos"), this);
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
    for (QPushButton* button : {markAll, clear})
        button->setAutoDefault(false); // Enter confirms, wherever the focus is
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_counts);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(m_view);
    layout->addLayout(row);
    resize(560, 360);
    showCounts();
    // The user came to find rows: typing goes to the search box, Down leads into the list.
    m_search->setFocus();
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
}

void ListPickerDialog::toggle(int row)
{
    QStandardItem* item = m_model->item(row, 0);
    if (item)
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Hides the rows in which no column matches the typed text; blanks alone show everything again.
// Marks on hidden rows are left as they are, so the user can search, tick, search for something
// else and tick again.
void ListPickerDialog::narrowTo(const QString& typed)
{
    const QString wanted = typed.trimmed();
    int firstShown = -1;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        bool match = wanted.isEmpty();
        // Stops at the first column that matches. An empty search starts with match already true
        // and skips the loop.
        for (int c = 0; !match && c < m_model->columnCount(); ++c)
            match = SearchMatches(m_model->item(row, c)->text(), wanted);
        m_view->setRowHidden(row, !match);
        if (match && firstShown < 0)
            firstShown = row;
    }
    // The current row is one the user can see, so that Space ticks what is in front of them.
    if (m_view->currentIndex().isValid() && m_view->isRowHidden(m_view->currentIndex().row()) && firstShown >= 0)
        m_view->setCurrentIndex(m_model->index(firstShown, 0));
    showCounts();
}

int ListPickerDialog::shownRowCount() const
{
    int shown = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        shown += m_view->isRowHidden(row) ? 0 : 1;
    return shown;
}

void ListPickerDialog::showCounts()
{
    int marked = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        marked += m_model->item(row, 0)->checkState() == Qt::Checked ? 1 : 0;
    // With 3 of 10 rows shown and 1 marked, the label reads "3 de 10 na lista; 1 marcado". The
    // marked figure includes hidden rows, so it can exceed the number shown.
    const int shown = shownRowCount();
    const QString rows = shown == m_model->rowCount() ? tr("%1 na lista").arg(shown)
                                                      : tr("%1 de %2 na lista").arg(shown).arg(m_model->rowCount());
    m_counts->setText(marked == 1 ? tr("%1; 1 marcado").arg(rows) : tr("%1; %2 marcados").arg(rows).arg(marked));
}

// Walks all rows, hidden ones included, so a search left in the box does not lose marks. The keys
// come in list order, not in the order of ticking.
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
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Only the rows that the search leaves visible change: after narrowing 10 rows to 3,
        // marking all ticks those 3 and clearing leaves marks on the other 7 alone.
        if (!m_view->isRowHidden(row))
            m_model->item(row, 0)->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
    }
}

// Watches the list and the search box, and returns true for the keys it handles so that the widget
// does not act on them as well.
bool ListPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Space ticks the current row whichever column is current. The key is swallowed even when
        // there is no visible current row, since the view could otherwise flip the check box a
        // second time.
        const QModelIndex index = m_view->currentIndex();
        if (index.isValid() && !m_view->isRowHidden(index.row()))
            toggle(index.row());
        return true;
    }
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Moves only the focus; the current row stays where narrowTo or the constructor put it,
        // ready for Space.
        if (key == Qt::Key_Down || key == Qt::Key_PageDown) {
            m_view->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
