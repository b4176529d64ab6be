#include "grid/GridExport.h"

#include "Settings.h"

#include "DataSet.h"
#include "DataSource.h"
#include "grid/DBGrid.h"
#include "Errors.h"
#include "Field.h"
#include "Formats.h"
#include "runtime/HandlerBoundary.h"
#include "runtime/Interaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("GridExport", text);
}

bool isNumber(const TField* field)
{
    return field && (field->DataType() == TFieldType::Float || field->DataType() == TFieldType::Integer);
}

/// A number as the grid shows it, in Brazilian notation: shown under another locale, its
/// grouping goes and its decimal point becomes a comma.
QString brazilianNumber(QString text)
{
    const QLocale locale = UserLocale();
    if (locale.decimalPoint() == QLatin1String(","))
        return text;
    text.remove(locale.groupSeparator());
    text.replace(locale.decimalPoint(), QLatin1String(","));
    return text;
}

/// A text that a spreadsheet would take for a formula gets an apostrophe in front, which the
/// spreadsheet shows as text: names and notes come from the database and must not run.
QString inertText(const QString& text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

/// A code of digits ("0000000150", "01", "12.345.678") would be read by a spreadsheet as a
/// number, losing its leading zeros or taking a mask's dots for grouping. Written as a formula
/// of that text, it shows as on screen; it holds nothing but digits and separators.
QString shownAsText(const QString& text)
{
    static const QString allowed = QStringLiteral("0123456789.,-/ ");
    const bool numberLike = !text.isEmpty() && text.front().isDigit()
                            && std::all_of(text.begin(), text.end(), [](QChar c) { return allowed.contains(c); });
    if (numberLike)
        return QStringLiteral("=\"%1\"").arg(text);
    return inertText(text);
}

QString csvValue(const QString& text)
{
    const bool quote = text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"'))
                       || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))
                       || (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void writeLine(QIODevice* device, const QStringList& values)
{
    const QByteArray line = values.join(QLatin1Char(';')).toUtf8() + "\r\n";
    if (device->write(line) != line.size())
        throw EFrameworkError(device->errorString());
}

QString reasonOf(const QSaveFile& file)
{
    switch (file.error()) {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        return tr("a pasta não existe ou não permite gravação");
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
        return tr("a gravação falhou (disco cheio?)");
    case QFileDevice::RenameError:
        return tr("o arquivo não pôde tomar o lugar do anterior (está aberto em outro programa?)");
    default:
        return tr("erro do sistema de arquivos");
    }
}

} // namespace

void WriteGridAsCsv(TDBGrid* grid, QIODevice* device)
{
    TDataSet* dataSet = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    const QList<TColumn*> columns = grid->ShownColumns();
    if (device->write("\xEF\xBB\xBF", 3) != 3)
        throw EFrameworkError(device->errorString());
    QStringList values;
    for (TColumn* column : columns)
        values.append(csvValue(grid->model()->headerData(column->Index(), Qt::Horizontal).toString()));
    writeLine(device, values);
    const int rows = dataSet && dataSet->Active() ? grid->model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        values.clear();
        for (TColumn* column : columns) {
            const QString text = grid->CellText(row, column->Index());
            const TField* field = column->Field();
            if (isNumber(field))
                values.append(csvValue(brazilianNumber(text)));
            else if (field && field->DataType() == TFieldType::String)
                values.append(csvValue(shownAsText(text)));
            else
                values.append(csvValue(inertText(text)));
        }
        writeLine(device, values);
    }
}

void SaveGridAsCsv(TDBGrid* grid, const QString& fileName)
{
    const QString shownName = QDir::toNativeSeparators(fileName);
    if (QFileInfo(fileName).isDir())
        throw EFrameworkError(tr("Não foi possível gravar o arquivo %1: é uma pasta.").arg(shownName));
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFrameworkError(tr("Não foi possível gravar o arquivo %1: %2.").arg(shownName, reasonOf(file)));
    try {
        WriteGridAsCsv(grid, &file);
    } catch (const EFrameworkError&) {
        const QString reason = reasonOf(file);
        file.cancelWriting();
        throw EFrameworkError(tr("Não foi possível gravar o arquivo %1: %2.").arg(shownName, reason));
    }
    if (!file.commit())
        throw EFrameworkError(tr("Não foi possível gravar o arquivo %1: %2.").arg(shownName, reasonOf(file)));
}

void ExportaGrade(TDBGrid* grid, const QString& suggestedName)
{
    TDataSet* dataSet = grid && grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active())
        throw EFrameworkError(tr("Não há dados para exportar."));
    // The folder of the last export, else the user's documents folder, never wherever the
    // program was started from.
    QString folder = TSettings::exportFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString suggested = QDir(folder).filePath(suggestedName + QStringLiteral(".csv"));
    const std::optional<QString> fileName = TInteraction::current().pickSaveFile(
        Fw::dialogParent(), tr("Exportar para CSV"), suggested, tr("Arquivos CSV (*.csv)"));
    if (!fileName || fileName->isEmpty())
        return;
    SaveGridAsCsv(grid, *fileName);
    TSettings::setExportFolder(QFileInfo(*fileName).absolutePath());
}
