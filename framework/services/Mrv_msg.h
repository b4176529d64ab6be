#pragma once

#include "FrameworkExport.h"

#include <QObject>
#include <QStringList>

/// A form's message catalogue: lines "key|text", looked up by key.
class FW_API TMessages : public QObject {
    Q_OBJECT
public:
    explicit TMessages(QObject* owner = nullptr);

    QStringList Messages;

    /// The text after the "|" of the entry with that key; for a key that is not in the
    /// catalogue, the key itself, so that a missing entry is visible rather than blank.
    QString Msg(const QString& key) const;
};
