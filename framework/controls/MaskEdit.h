#pragma once

#include "FrameworkExport.h"

#include <QLineEdit>

#include <functional>

/// An edit with an edit mask of the suite's syntax ("9999;0; "). Its text is what the user typed,
/// unfilled places as blanks, with the mask's literals only when its second section is not 0.
class FW_API TMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMaskEdit(QWidget* parent = nullptr);

    void SetEditMask(const QString& editMask);
    QString EditMask() const { return m_editMask; }

    QString Text() const;
    void SetText(const QString& text);

    std::function<void(QObject* sender)> OnChange;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool EmptyMaskedText() const;

    QString m_editMask;
};
