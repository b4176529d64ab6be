#pragma once

#include "FrameworkExport.h"

#include <QString>
#include <QStringList>

#include <optional>


class QWidget;
class TDataSet;

/// Every place where the program waits for a person goes through this seam: message boxes,
/// pickers, the search dialog and modal dialogs. The installed implementation shows real Qt
/// dialogs; tests install one that answers for the person.
class FW_API TInteraction {
public:
    virtual ~TInteraction();

    /// Modal error box with the text.
    virtual void showError(QWidget* parent, const QString& text) = 0;
    /// Lets the user pick one row of the data set; on a pick the data set stands on that row.
    virtual bool pickRow(QWidget* parent, TDataSet* dataSet, const QString& title) = 0;
    /// Lets the user mark any number of rows; returns the key values of the marked rows, or
    /// nothing when the user cancels. The rows whose keys are in `marked` start marked.
    virtual std::optional<QStringList> pickList(QWidget* parent, TDataSet* dataSet, const QString& keyField,
                                                const QString& title, const QStringList& marked) = 0;
    /// Find dialog over a data set: moves the data set to the row the user looks for.
    virtual void search(QWidget* parent, TDataSet* dataSet) = 0;
    /// Shows a dialog window modally and returns when it has been hidden again.
    virtual int execModal(QWidget* dialog) = 0;
    /// Asks where to save a file, suggesting a name; `filter` names the kinds of file offered
    /// ("Arquivos CSV (*.csv)"). Returns the chosen path, or nothing when the user cancels.
    virtual std::optional<QString> pickSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                                const QString& filter) = 0;

    /// The implementation in force; the Qt one unless a test installed another.
    static TInteraction& current();
    /// Installs an implementation (not owned); nullptr brings back the Qt one.
    static void install(TInteraction* interaction);
    /// Names the one that answers when none is installed: the real dialogs, which sit in a
    /// folder above this one and name themselves as the library loads.
    static void setFallback(TInteraction* interaction);
};
