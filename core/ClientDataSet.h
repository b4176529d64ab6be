#pragma once

#include "DataPacket.h"
#include "DataSet.h"
#include "CoreExport.h"

/// A data set filled whole from a data packet.
class CORE_API TClientDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TClientDataSet(QObject* owner = nullptr);

    /// Replaces the whole content with the packet and opens the set. The packet is checked
    /// first: a declared field that it lacks, a value of the wrong type or a text longer than
    /// its field raise an EFrameworkError naming the field, and the set stays as it was.
    /// Columns that no field declares are ignored.
    void SetData(TDataPacket packet);
    /// Shows the first rows of a packet still arriving (see Previewing); false, and nothing
    /// shown, when they do not fit the fields: the load itself will say why.
    bool ShowPreview(TDataPacket firstRows);

protected:
    void InternalOpen() override;

private:
    QVector<int> bindFields(const TDataPacket& packet) const;
};
