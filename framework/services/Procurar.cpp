/*
 * Finds rows by the text they display and locates the grid that shows a data set. SearchMatches
 * compares two texts, as numbers when both are all digits and otherwise by the folded form from
 * searchForm. FindRowStartingWith has its own, simpler prefix test, which does not strip accents.
 */
#include "services/Procurar.h"

#include "DataSet.h"
#include "Field.h"
#include "runtime/HandlerBoundary.h"
#include "DataSource.h"
#include "grid/DBGrid.h"
#include "runtime/Interaction.h"

#include <QApplication>

#include <algorithm>

namespace {

/// The text reduced to what the search compares: accents off, case folded.
QString searchForm(const QString& text)
{
    // Compatibility decomposition splits "ã" into "a" and a combining tilde; the loop drops the
    // tilde, so "São" ends as "sao".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result.toCaseFolded();
}

bool allDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString withoutLeadingZeros(const QString& digits)
{
    // Stopping one short of the end keeps the last digit: "0150" gives "150", and "000" gives "0"
    // rather than an empty text.
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits.at(first) == u'0')
        ++first;
    return digits.mid(first);
}

} // namespace

void Procura(TDataSet* dataSet)
{
    if (!dataSet || !dataSet->Active())
        return;
    TInteraction::current().search(Fw::dialogParent(), dataSet);
}

int FindRowStartingWith(TDataSet* dataSet, const QString& fieldName, const QString& text, int fromRow)
{
    TField* field = dataSet->FieldByName(fieldName);
    for (int row = std::max(0, fromRow); row < dataSet->RecordCount(); ++row) {
        // While this view lives, the field's DisplayText is that of `row`, so it must be created
        // before the comparison and anew for each row.
        TDataSet::RecordView view(dataSet, row);
        if (field->DisplayText().startsWith(text, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

bool SearchMatches(const QString& shown, const QString& typed)
{
    const QString wanted = typed.trimmed();
    if (wanted.isEmpty())
        return true;
    const QString text = shown.trimmed();
    // A code of digits is one number: it is found by its value, not by digits inside it.
    if (allDigits(wanted) && allDigits(text))
        return withoutLeadingZeros(text) == withoutLeadingZeros(wanted);
    // Reached when either side holds a non-digit, so typed "150" does match inside "A-1500".
    return searchForm(shown).contains(searchForm(wanted));
}

TDBGrid* GridShowing(TDataSet* dataSet)
{
    TDBGrid* hidden = nullptr;
    const auto widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        auto* grid = qobject_cast<TDBGrid*>(widget);
        if (!grid || !grid->DataSource() || grid->DataSource()->DataSet() != dataSet)
            continue;
        // A visible grid ends the search at once; the first hidden one is only remembered, as a
        // later widget may still be visible.
        if (grid->isVisible())
            return grid;
        if (!hidden)
            hidden = grid;
    }
    return hidden;
}
