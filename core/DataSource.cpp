/*
 * Relays a data set's notifications to controls and handlers. For state and data changes the
 * listeners are told first and the handler, if set, runs after them; preview changes have their
 * own listeners and reach no handler. Source and data set each drop the link when destroyed.
 */
#include "DataSource.h"

#include "DataSet.h"

TDataSource::TDataSource(QObject* owner)
    : QObject(owner)
{
}

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachDataSource(this);
    // Only listeners hear of a new binding; OnStateChange runs for changes that the data set
    // reports.
    tell(Event::StateChanged);
}

TDataSetState TDataSource::State() const
{
    return m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
}

int TDataSource::addListener(Listener listener)
{
    // Both kinds of listener share one counter, so an id is in one map at most and removeListener
    // can erase it from both.
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

int TDataSource::addPreviewListener(std::function<void()> listener)
{
    const int id = m_nextId++;
    m_previewListeners.emplace(id, std::move(listener));
    return id;
}

void TDataSource::removeListener(int id)
{
    m_listeners.erase(id);
    m_previewListeners.erase(id);
}

void TDataSource::tell(Event event)
{
    // Controls first, so that they show the new state before any handler looks at them.
    const auto listeners = m_listeners;
    for (const auto& entry : listeners)
        entry.second(event);
}

void TDataSource::dataSetStateChanged()
{
    tell(Event::StateChanged);
    if (OnStateChange)
        OnStateChange(this);
}

void TDataSource::dataSetDataChanged()
{
    tell(Event::DataChanged);
    if (OnDataChange)
        OnDataChange(this);
}

void TDataSource::dataSetPreviewChanged()
{
    const auto listeners = m_previewListeners;
    for (const auto& entry : listeners)
        entry.second();
}

void TDataSource::dataSetDestroyed(TDataSet* dataSet)
{
    if (m_dataSet == dataSet) {
        // Cleared before the listeners are told, so that State() already answers dsInactive when
        // they ask.
        m_dataSet = nullptr;
        tell(Event::StateChanged);
    }
}
