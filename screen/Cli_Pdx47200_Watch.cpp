// Watching the pending orders: the order list reloaded every N minutes the user chose, as it was
// last loaded, without taking the current order, the sort or the focus from the user, and the
// orders that arrived since the load before marked in bold.

#include "Cli_Pdx47200.h"

#include "ClientDataSet.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "DeliveryService.h"
#include "Errors.h"
#include "Field.h"
#include "forms/Panel.h"
#include "grid/DBGrid.h"
#include "runtime/HandlerBoundary.h"
#include "runtime/Showavi.h"
#include "runtime/StatusLine.h"
#include "Settings.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTime>
#include <QTimer>

namespace {

/// Notes when a key was last pressed anywhere in the program: a reload waits for a pause.
class TypingWatch : public QObject {
public:
    explicit TypingWatch(QObject* parent)
        : QObject(parent)
    {
        qApp->installEventFilter(this);
    }

    bool typedLately() const { return m_lastKey.isValid() && m_lastKey.elapsed() < 3000; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_lastKey.start();
        return false;
    }

private:
    QElapsedTimer m_lastKey;
};

constexpr int refreshChoices[] = {0, 1, 2, 5, 10, 30};

QString choiceCaption(int minutes)
{
    switch (minutes) {
    case 0: return QStringLiteral("&Desligado");
    case 1: return QStringLiteral("&1 minuto");
    case 10: return QStringLiteral("1&0 minutos");
    default: return QStringLiteral("&%1 minutos").arg(minutes);
    }
}

} // namespace

void TfrmConsDelivery::createWatch()
{
    tmrAtualiza = new QTimer(this);
    tmrAtualiza->setObjectName(QStringLiteral("tmrAtualiza"));
    connect(tmrAtualiza, &QTimer::timeout, this, [this] { Fw::runHandler([this] { RefreshOnTimer(); }); });

    lblAtualizado = new QLabel(panNavigator);
    lblAtualizado->setObjectName(QStringLiteral("lblAtualizado"));
    lblAtualizado->setTextFormat(Qt::PlainText);
    lblAtualizado->hide();
    if (auto* row = qobject_cast<QBoxLayout*>(panNavigator->layout()))
        row->insertWidget(1, lblAtualizado);

    mnuAtualizaCada = new QMenu(QStringLiteral("Atuali&zar a cada"), this);
    mnuAtualizaCada->setObjectName(QStringLiteral("mnuAtualizaCada"));
    auto* choices = new QActionGroup(mnuAtualizaCada);
    for (const int minutes : refreshChoices) {
        QAction* item = mnuAtualizaCada->addAction(choiceCaption(minutes));
        item->setObjectName(QStringLiteral("mnuAtualiza%1").arg(minutes));
        item->setCheckable(true);
        item->setData(minutes);
        choices->addAction(item);
        connect(item, &QAction::triggered, this, [this, minutes] { Fw::runHandler([&] { SetRefreshMinutes(minutes); }); });
    }
    const QList<QAction*> operation = mnuOperacao->actions();
    const qsizetype refresh = operation.indexOf(mnuVerificar);
    mnuOperacao->insertMenu(operation.value(refresh + 1), mnuAtualizaCada);

    SetRefreshMinutes(TSettings::refreshMinutes(objectName()));
}

void TfrmConsDelivery::SetRefreshMinutes(int minutes)
{
    m_refreshMinutes = std::max(0, minutes);
    for (QAction* item : mnuAtualizaCada->actions())
        item->setChecked(item->data().toInt() == m_refreshMinutes);
    TSettings::setRefreshMinutes(objectName(), m_refreshMinutes);
    if (m_refreshMinutes == 0) {
        tmrAtualiza->stop();
        delete m_typingWatch;
        m_typingWatch = nullptr;
        m_newOrders.clear();
        lblAtualizado->hide();
        dbgPadrao->viewport()->update();
        return;
    }
    if (!m_typingWatch)
        m_typingWatch = new TypingWatch(this);
    // Switched on over a list: what the next reload is compared with.
    if (m_loadedOrders.isEmpty())
        m_loadedOrders = loadedOrderNumbers();
    tmrAtualiza->start(m_refreshMinutes * 60 * 1000);
    // Switched on over a list: how old it is already.
    if (cdsDelivery->Active() && !m_loadedAt.isEmpty())
        showLoadedAt();
}

void TfrmConsDelivery::showLoadedAt()
{
    Fw::ShowStatus(lblAtualizado, QStringLiteral("Atualizado às %1").arg(m_loadedAt));
    lblAtualizado->setToolTip(m_newOrders.isEmpty() ? QString()
                                                    : QStringLiteral("%1 pedido(s) novo(s), em negrito").arg(m_newOrders.size()));
    lblAtualizado->show();
}

bool TfrmConsDelivery::userIsBusy() const
{
    // A dialog or a menu is open: the user is in the middle of something.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::Dialog)
            return true;
    }
    // Typing: in an edit, or a key pressed a moment ago.
    QWidget* focused = QApplication::focusWidget();
    if (const auto* edit = qobject_cast<QLineEdit*>(focused); edit && !edit->isReadOnly())
        return true;
    if (qobject_cast<QAbstractSpinBox*>(focused))
        return true;
    return m_typingWatch && static_cast<TypingWatch*>(m_typingWatch)->typedLately();
}

bool TfrmConsDelivery::RefreshOnTimer()
{
    // Never inside another call's wait, where the busy indicator may be handling events.
    if (!m_lastFilter || !cdsDelivery->Active() || userIsBusy() || ShowAviDepth() > 0)
        return false;
    const DeliveryService::TOrderFilter filter = *m_lastFilter;
    m_detailFailureOnTimer.clear();
    try {
        m_reloadingByTimer = true;
        reloadKeepingPlace(filter, TPages::Untouched); // a refresh: the pages stay as they are
        m_reloadingByTimer = false;
    } catch (const EAbort&) {
        m_reloadingByTimer = false;
        throw;
    } catch (const std::exception& e) {
        // A reload nobody asked for at that moment says why it failed where its time is shown,
        // instead of a message box over whatever the user is doing; the list stays as it was.
        m_reloadingByTimer = false;
        const auto* failure = dynamic_cast<const EFrameworkError*>(&e);
        Fw::ShowStatus(lblAtualizado, QStringLiteral("Não foi possível atualizar às %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
        lblAtualizado->setToolTip(failure ? failure->message() : QString::fromUtf8(e.what()));
        lblAtualizado->show();
        return false;
    }
    if (!m_detailFailureOnTimer.isEmpty()) {
        // The list came; the details of the current order did not, and their page stands empty.
        const char* method = pgcPadrao->ActivePage() == tshReceb ? DeliveryService::getReceb : DeliveryService::getItens;
        lblAtualizado->setText(QStringLiteral("Atualizado às %1; não foi possível obter %2")
                                   .arg(m_loadedAt, DeliveryService::whatIsFetched(QLatin1String(method))));
        lblAtualizado->setToolTip(m_detailFailureOnTimer);
        lblAtualizado->show();
    }
    return true;
}

void TfrmConsDelivery::reloadKeepingPlace(const DeliveryService::TOrderFilter& filter, TPages pages)
{
    const bool hasRows = cdsDelivery->Active() && !cdsDelivery->IsEmpty();
    const QString current = hasRows ? cdsDeliveryNRSEQVENDAPV->AsString() : QString();
    const QString sortField = hasRows && cdsDelivery->SortField() ? cdsDelivery->SortField()->FieldName() : QString();
    const Qt::SortOrder sortOrder = cdsDelivery->SortOrder();
    // The reload closes the list, which takes the grid's current cell with it: the column the
    // user was in comes back with the order.
    const int column = dbgPadrao->currentIndex().isValid() ? dbgPadrao->currentIndex().column() : -1;
    m_keepingPlace = true;
    try {
        LoadOrders(filter, pages);
    } catch (...) {
        m_keepingPlace = false;
        throw;
    }
    m_keepingPlace = false;
    if (!cdsDelivery->Active() || cdsDelivery->IsEmpty())
        return;
    if (!sortField.isEmpty())
        cdsDelivery->SortBy(cdsDelivery->FieldByName(sortField), sortOrder);
    for (int row = 0; !current.isEmpty() && row < cdsDelivery->RecordCount(); ++row) {
        bool found = false;
        {
            TDataSet::RecordView view(cdsDelivery, row);
            found = cdsDeliveryNRSEQVENDAPV->AsString() == current;
        }
        if (found) {
            if (cdsDelivery->CurrentRow() != row)
                cdsDelivery->MoveTo(row);
            if (column > 0 && column < dbgPadrao->model()->columnCount() && !dbgPadrao->isColumnHidden(column)) {
                dbgPadrao->setCurrentIndex(dbgPadrao->model()->index(row, column));
                dbgPadrao->scrollTo(dbgPadrao->currentIndex());
            }
            break;
        }
    }
}

QSet<QString> TfrmConsDelivery::loadedOrderNumbers() const
{
    QSet<QString> loaded;
    if (cdsDelivery->Active())
        cdsDelivery->ForEachRecord([&] { loaded.insert(cdsDeliveryNRSEQVENDAPV->AsString()); });
    return loaded;
}

void TfrmConsDelivery::noteLoadedOrders(bool byTimer)
{
    // The order numbers are kept only while the list is watched: on a branch of a million
    // orders, every load would otherwise pay for a set that nothing reads.
    const QSet<QString> loaded = m_refreshMinutes > 0 ? loadedOrderNumbers() : QSet<QString>();
    // Only a reload of the same list can tell what arrived; any other load starts afresh.
    m_newOrders = byTimer ? loaded - m_loadedOrders : QSet<QString>();
    m_loadedOrders = loaded;
    m_loadedAt = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    if (m_refreshMinutes > 0)
        showLoadedAt();
}
