#pragma once

#include "CoreExport.h"

#include <QObject>

#include <functional>
#include <map>

class TDataSet;
enum class TDataSetState;

/// Binds a data set to controls. Its handlers run on every state change of the data set and on
/// every change of the record or of the content; controls follow through listeners.
class CORE_API TDataSource : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QObject* sender)>;
    enum class Event { StateChanged, DataChanged };
    using Listener = std::function<void(Event)>;

    explicit TDataSource(QObject* owner = nullptr);
    ~TDataSource() override;

    bool AutoEdit = true;
    Handler OnStateChange;
    Handler OnDataChange;

    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const { return m_dataSet; }
    TDataSetState State() const;

    /// Controls listen here; a listener must not throw. Returns an id for removeListener.
    int addListener(Listener listener);
    void removeListener(int id);
    /// Grids listen here for the rows shown while a load arrives (TDataSet::Previewing): they
    /// came or went. Nothing else hears of them, so no control or handler reads a preview.
    int addPreviewListener(std::function<void()> listener);

    // Called by the data set.
    void dataSetStateChanged();
    void dataSetDataChanged();
    void dataSetPreviewChanged();
    void dataSetDestroyed(TDataSet* dataSet);

private:
    void tell(Event event);

    TDataSet* m_dataSet = nullptr;
    std::map<int, Listener> m_listeners;
    std::map<int, std::function<void()>> m_previewListeners;
    int m_nextId = 1;
};
