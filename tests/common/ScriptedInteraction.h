#pragma once

#include "DataSet.h"
#include "runtime/Interaction.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

/// Answers for the person in tests: records every message box, answers pickers from scripted
/// replies, and runs modal dialogs shown (not blocking) with a script that drives them.
/// Installs itself for its lifetime.
class ScriptedInteraction : public TInteraction {
public:
    ScriptedInteraction() { TInteraction::install(this); }
    ~ScriptedInteraction() override { TInteraction::install(nullptr); }

    QStringList errors;
    /// Runs as a message is shown, while the screen is as the person sees it behind the box.
    std::function<void(const QString& text)> onError;
    /// For pickRow: the row to pick, or -1 to cancel; it gets the data set and title.
    std::function<int(TDataSet*, const QString& title)> onPickRow;
    QStringList pickRowTitles;
    /// For pickList: the keys to return, or nothing to cancel.
    std::function<std::optional<QStringList>(TDataSet*, const QString& keyField, const QString& title,
                                             const QStringList& marked)>
        onPickList;
    QStringList pickListTitles;
    int searches = 0;
    std::function<void(TDataSet*)> onSearch;
    /// For execModal: drives the shown dialog; the dialog is hidden afterwards if still visible.
    std::function<void(QWidget* dialog)> onModal;
    int modals = 0;
    /// For pickSaveFile: the path to answer, or nothing to cancel; it gets the suggested name.
    std::function<std::optional<QString>(const QString& suggestedName)> onPickSaveFile;
    QStringList saveFileTitles;

    void showError(QWidget*, const QString& text) override
    {
        errors.append(text);
        if (onError)
            onError(text);
    }

    bool pickRow(QWidget*, TDataSet* dataSet, const QString& title) override
    {
        pickRowTitles.append(title);
        const int row = onPickRow ? onPickRow(dataSet, title) : -1;
        if (row < 0)
            return false;
        dataSet->MoveTo(row);
        return true;
    }

    std::optional<QStringList> pickList(QWidget*, TDataSet* dataSet, const QString& keyField, const QString& title,
                                        const QStringList& marked) override
    {
        pickListTitles.append(title);
        return onPickList ? onPickList(dataSet, keyField, title, marked) : std::nullopt;
    }

    void search(QWidget*, TDataSet* dataSet) override
    {
        ++searches;
        if (onSearch)
            onSearch(dataSet);
    }

    std::optional<QString> pickSaveFile(QWidget*, const QString& title, const QString& suggestedName,
                                        const QString&) override
    {
        saveFileTitles.append(title);
        return onPickSaveFile ? onPickSaveFile(suggestedName) : std::nullopt;
    }

    int execModal(QWidget* dialog) override
    {
        ++modals;
        dialog->show();
        if (onModal)
            onModal(dialog);
        if (dialog->isVisible())
            dialog->hide();
        return 0;
    }
};
