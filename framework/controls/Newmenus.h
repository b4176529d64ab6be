#pragma once

#include "FrameworkExport.h"

#include <QAction>

#include <functional>

/// A menu item: caption with "&" for the access key, check mark, shortcut, click handler.
class FW_API TMenuItem : public QAction {
    Q_OBJECT
public:
    TMenuItem(const QString& name, const QString& caption, QObject* owner);

    std::function<void(QObject* sender)> OnClick;

    /// Runs the click as the user's pick does (only while enabled).
    void Click();
};
