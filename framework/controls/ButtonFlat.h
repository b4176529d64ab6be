#pragma once

#include "FrameworkExport.h"

#include <QToolButton>

#include <functional>

/// A flat toolbar button.
class FW_API TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget* parent = nullptr, const QString& hint = QString());

    std::function<void(QObject* sender)> OnClick;
    /// Runs the click as the user's click does (only while enabled).
    void Click();
};
