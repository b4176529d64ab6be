#pragma once

#include "FrameworkExport.h"

#include <QFrame>

#include <functional>

/// A panel whose enter and exit events follow the focus as the suite's forms do: they run only
/// when the focus moves between controls of the same form. A message box or a dialog taking the
/// focus is no exit, and the focus coming back from it is no enter.
class FW_API TPanel : public QFrame {
    Q_OBJECT
public:
    using Handler = std::function<void(QObject* sender)>;

    explicit TPanel(QWidget* parent = nullptr);

    Handler OnEnter;
    Handler OnExit;

    /// Whether the focus is, for these events, inside the panel.
    bool focusInside() const { return m_inside; }

    /// Puts the focus on a control of a form. While another window (a modal dialog) is active,
    /// Qt only notes the control, and the form coming back would go on in the control it was
    /// left in: the form is told to go on in this one instead.
    static void SetFocusTo(QWidget* control, Qt::FocusReason reason = Qt::OtherFocusReason);

    ~TPanel() override;

private:
    /// One listener for all panels, so that every exit runs before any enter.
    static void focusMoved(QWidget* old, QWidget* now, Qt::FocusReason reason);
    static void focusChanged(QWidget* now);
    void runHandler(bool enter);
    bool contains(QWidget* widget) const;
    static QWidget* formOf(QWidget* widget);
    int depth() const;

    bool m_inside = false;
    bool m_inExit = false;
};
