#pragma once

#include "FrameworkExport.h"

#include <QString>
#include <QStringList>

/// A list of lines with name=value access.
class FW_API TStrings {
public:
    QStringList Lines;

    /// The value of the entry with that name; empty when there is none.
    QString Values(const QString& name) const;
    /// Sets an entry; an empty value removes it.
    void SetValues(const QString& name, const QString& value);
    void Clear() { Lines.clear(); }
};
