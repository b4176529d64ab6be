#pragma once

#include "FrameworkExport.h"

#include <QPointer>
#include <QToolButton>

#include <functional>

class TDataSet;
class TDataSource;

/// The small look-up button. In look-up mode (a DataSource is set) a click runs OnBeforePesq,
/// opens the data set, offers its rows in a picker titled Title (or shows EmptyError when there
/// are none) and, on a pick, runs OnAfterPesq with the data set on the picked row; a look-up that
/// ends without a pick (cancelled, or nothing to pick) runs OnCancelPesq, so that the owner can
/// put back what OnBeforePesq changed. In click mode it runs OnClick.
class FW_API TBtnPesquisa : public QToolButton {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget* parent = nullptr);

    /// The key that opens the look-up from the keyboard while the focus is in the button's
    /// group (its parent: the branch panel, a group box of a filter dialog). The hint names it.
    static constexpr Qt::Key LookUpKey = Qt::Key_F2;
    static QString LookUpKeyText() { return QStringLiteral("F2"); }

    TDataSource* DataSource = nullptr;
    QString Title;
    QString EmptyError;
    QPointer<QWidget> Associate;
    /// The field whose value the associated edit shows: the look-up opens on the row holding
    /// the edit's code (a code of digits found by its value), else on the first row.
    QString KeyField;
    std::function<void(QObject* sender, bool& flag)> OnBeforePesq;
    std::function<void(QObject* sender)> OnAfterPesq;
    std::function<void(QObject* sender)> OnCancelPesq;
    std::function<void(QObject* sender)> OnClick;

    /// Runs the click as the user's click does (only while enabled).
    void Click();

protected:
    bool event(QEvent* event) override;

private:
    void lookUp();
    void standOnTheCodeShown(TDataSet* dataSet) const;
};
