#pragma once

#include "runtime/Interaction.h"

/// The real dialogs: message boxes, the look-up and list pickers, the find dialog, modal
/// windows and the save-file dialog. It answers whenever no other interaction is installed.
class FW_API TQtInteraction : public TInteraction {
public:
    void showError(QWidget* parent, const QString& text) override;
    bool pickRow(QWidget* parent, TDataSet* dataSet, const QString& title) override;
    std::optional<QStringList> pickList(QWidget* parent, TDataSet* dataSet, const QString& keyField,
                                        const QString& title, const QStringList& marked) override;
    void search(QWidget* parent, TDataSet* dataSet) override;
    int execModal(QWidget* dialog) override;
    std::optional<QString> pickSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                        const QString& filter) override;
};
