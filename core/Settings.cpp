/*
 * Reads and writes the suite's settings through a QSettings object opened afresh for each call on
 * the file that filePath() picks. Getters go through value(), which supplies the fallback when a
 * key is absent; setters end in setValue() or remove(), and both pass through written() to flush
 * the file and report the outcome. The chosen path and the generation counter live in the current
 * TCoreState, so these functions keep no state of their own. Layout entries are grouped per form
 * under keys from layoutKey(), and an empty or invalid layout value removes its key instead of
 * being stored.
 */
#include "Settings.h"

#include "CoreState.h"

#include <algorithm>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Hands out a reference into the current TCoreState, so that setFilePath() can assign through it;
// generationCounter() works the same way.
QString& explicitPath()
{
    return TCoreState::current().settingsPath;
}

quint64& generationCounter()
{
    return TCoreState::current().settingsGeneration;
}

} // namespace

quint64 TSettings::generation()
{
    return generationCounter();
}

void TSettings::setFilePath(const QString& path)
{
    explicitPath() = path;
    // Moves even when the path is the one already set, so a reader comparing generation() reads
    // again after any call.
    ++generationCounter();
}

QString TSettings::filePath()
{
    // Worked out anew on every call: a change of the environment variable counts from the next
    // open(), but does not move generation().
    if (!explicitPath().isEmpty())
        return explicitPath();
    const QString fromEnvironment = qEnvironmentVariable(EnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(QStringLiteral("retaguarda/retaguarda.ini"));
}

std::unique_ptr<QSettings> TSettings::open()
{
    // The caller owns the object. The format is named so that the path is taken as an INI file on
    // every platform.
    return std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

QVariant TSettings::value(const QString& key, const QVariant& fallback)
{
    return open()->value(key, fallback);
}

bool TSettings::written(QSettings& settings)
{
    // QSettings keeps a write that the file refused in memory only and says so in its status
    // alone: without this check a read-only store loses every change without a word.
    settings.sync();
    // Moves before the status is looked at, so a failed write also makes readers of generation()
    // read again.
    ++generationCounter();
    return settings.status() == QSettings::NoError;
}

bool TSettings::setValue(const QString& key, const QVariant& value)
{
    auto settings = open();
    settings->setValue(key, value);
    return written(*settings);
}

bool TSettings::remove(const QString& key)
{
    auto settings = open();
    settings->remove(key);
    return written(*settings);
}

QString TSettings::serverHost()
{
    // QSettings reads an unquoted "a,b" as a list: it is the list of servers, kept as written.
    const QVariant host = value(Key::ServerHost, QStringLiteral("127.0.0.1"));
    // A QVariant holding several strings gives an empty text from toString(), so the list must be
    // joined first: "a:1,b:2" arrives as two strings and leaves as "a:1,b:2".
    if (host.typeId() == QMetaType::QStringList)
        return host.toStringList().join(QLatin1Char(','));
    return host.toString();
}

int TSettings::serverPort()
{
    bool ok = false;
    const int port = value(Key::ServerPort, DefaultServerPort).toInt(&ok);
    // Only an absent key gives DefaultServerPort; a value that is no number gives 0.
    return ok ? port : 0;
}

int TSettings::connectTimeoutMs()
{
    return value(Key::ConnectTimeout, 3000).toInt();
}

int TSettings::firstByteTimeoutMs()
{
    return value(Key::FirstByteTimeout, 5000).toInt();
}

int TSettings::readTimeoutMs()
{
    return value(Key::ReadTimeout, 30000).toInt();
}

qint64 TSettings::maxAnswerBytes()
{
    bool ok = false;
    const qint64 bytes = value(Key::MaxAnswerBytes, DefaultMaxAnswerBytes).toLongLong(&ok);
    // Zero, negative and unreadable values, and numbers too big for a qint64, all give the
    // default, 4 << 30 = 4294967296 bytes, so the limit returned is above zero.
    return ok && bytes > 0 ? bytes : DefaultMaxAnswerBytes;
}

QString TSettings::serverTokenFile()
{
    return value(Key::ServerTokenFile).toString();
}

QString TSettings::databaseDriver()
{
    return value(Key::DatabaseDriver, QStringLiteral("QSQLITE")).toString();
}

QString TSettings::databaseName()
{
    const QString fallback = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath(QStringLiteral("retaguarda/local.sqlite"));
    return value(Key::DatabaseName, fallback).toString();
}

QString TSettings::databaseHost()
{
    return value(Key::DatabaseHost).toString();
}

int TSettings::databasePort()
{
    return value(Key::DatabasePort, 0).toInt();
}

QString TSettings::databaseUser()
{
    return value(Key::DatabaseUser).toString();
}

QString TSettings::databasePasswordEnv()
{
    return value(Key::DatabasePasswordEnv).toString();
}

QString TSettings::databasePasswordFile()
{
    return value(Key::DatabasePasswordFile).toString();
}

QString TSettings::productMask()
{
    // Product codes are eight digits shown as "01.002.003".
    return value(Key::ProductMask, QStringLiteral("99.999.999;0;_")).toString();
}

QString TSettings::localeName()
{
    return value(Key::LocaleName).toString();
}

QString TSettings::helpFolder()
{
    return value(Key::HelpFolder).toString();
}

QStringList TSettings::filterOptions(const QString& dialog)
{
    // QSettings gives a list of one line back from an INI file as a plain string; toStringList()
    // makes it a list again.
    return value(QStringLiteral("filters/%1").arg(dialog)).toStringList();
}

bool TSettings::setFilterOptions(const QString& dialog, const QStringList& lines)
{
    const QString key = QStringLiteral("filters/%1").arg(dialog);
    return lines.isEmpty() ? remove(key) : setValue(key, lines);
}

namespace {

QString layoutKey(const QString& form, const QString& rest)
{
    // All three parts go into one arg() call, so a "%1" inside a form's name is not taken for a
    // placeholder. Form "F" with "bounds" gives "layout/F/bounds".
    return QStringLiteral("%1/%2/%3").arg(QLatin1String(TSettings::Key::Layout), form, rest);
}

} // namespace

QRect TSettings::formBounds(const QString& form)
{
    // "left,top,width,height"; anything else, as a hand-edited file may hold, keeps none.
    const QStringList parts = value(layoutKey(form, QStringLiteral("bounds"))).toStringList();
    if (parts.size() != 4)
        return QRect();
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return QRect();
    }
    const QRect bounds(numbers[0], numbers[1], numbers[2], numbers[3]);
    // Only the size is checked: "-8,0,800,600" is kept, since a window may start left of the main
    // screen, while "0,0,0,600" gives the null rectangle.
    return bounds.width() > 0 && bounds.height() > 0 ? bounds : QRect();
}

bool TSettings::setFormBounds(const QString& form, const QRect& bounds)
{
    const QString key = layoutKey(form, QStringLiteral("bounds"));
    // A valid QRect is at least 1 by 1, the same condition formBounds() applies when reading.
    if (!bounds.isValid())
        return remove(key);
    return setValue(key, QStringList{QString::number(bounds.x()), QString::number(bounds.y()),
                                     QString::number(bounds.width()), QString::number(bounds.height())});
}

QMap<QString, int> TSettings::columnWidths(const QString& form, const QString& grid)
{
    // "FIELD:width" entries; entries that do not read as such are left out.
    QMap<QString, int> widths;
    const QStringList entries = value(layoutKey(form, QStringLiteral("columns/") + grid)).toStringList();
    for (const QString& entry : entries) {
        // Splits at the last colon, so "A:B:120" reads as field "A:B" with width 120.
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        // With no colon, or with nothing before it, ok stays false and the entry is skipped.
        const int width = colon > 0 ? entry.mid(colon + 1).trimmed().toInt(&ok) : 0;
        // When a field appears twice, the later entry replaces the earlier one.
        if (ok && width > 0)
            widths.insert(entry.left(colon).trimmed(), width);
    }
    return widths;
}

bool TSettings::setColumnWidths(const QString& form, const QString& grid, const QMap<QString, int>& widths)
{
    const QString key = layoutKey(form, QStringLiteral("columns/") + grid);
    if (widths.isEmpty())
        return remove(key);
    QStringList entries;
    for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        entries.append(QStringLiteral("%1:%2").arg(it.key()).arg(it.value()));
    return setValue(key, entries);
}

namespace {

// Keeps the stored order and any duplicates, but drops blank names: an empty stored value converts
// to a list of one empty string, which would otherwise pass for a column.
QStringList namesAt(const QString& key)
{
    QStringList names;
    for (const QString& name : TSettings::value(key).toStringList()) {
        if (!name.trimmed().isEmpty())
            names.append(name.trimmed());
    }
    return names;
}

bool setNamesAt(const QString& key, const QStringList& names)
{
    return names.isEmpty() ? TSettings::remove(key) : TSettings::setValue(key, names);
}

} // namespace

QStringList TSettings::columnOrder(const QString& form, const QString& grid)
{
    return namesAt(layoutKey(form, QStringLiteral("order/") + grid));
}

bool TSettings::setColumnOrder(const QString& form, const QString& grid, const QStringList& fieldNames)
{
    return setNamesAt(layoutKey(form, QStringLiteral("order/") + grid), fieldNames);
}

QStringList TSettings::hiddenColumns(const QString& form, const QString& grid)
{
    return namesAt(layoutKey(form, QStringLiteral("hidden/") + grid));
}

bool TSettings::setHiddenColumns(const QString& form, const QString& grid, const QStringList& fieldNames)
{
    return setNamesAt(layoutKey(form, QStringLiteral("hidden/") + grid), fieldNames);
}

bool TSettings::removeFormLayout(const QString& form)
{
    // Removing a group removes the keys below it, so bounds, widths, order and hidden columns go
    // in one write. The refresh interval lies under the options group and stays.
    return remove(QStringLiteral("%1/%2").arg(QLatin1String(Key::Layout), form));
}

int TSettings::refreshMinutes(const QString& form)
{
    const int minutes = value(QStringLiteral("%1/%2/refresh-minutes").arg(QLatin1String(Key::Options), form)).toInt();
    // Keeps the result within a day: -5 gives 0 and 2000 gives 1440. An absent or unreadable value
    // gives 0.
    return std::clamp(minutes, 0, 24 * 60);
}

bool TSettings::setRefreshMinutes(const QString& form, int minutes)
{
    const QString key = QStringLiteral("%1/%2/refresh-minutes").arg(QLatin1String(Key::Options), form);
    // The upper bound is applied on reading only, so 2000 is stored as given.
    return minutes <= 0 ? remove(key) : setValue(key, minutes);
}

QString TSettings::exportFolder()
{
    return value(QLatin1String(Key::ExportFolder)).toString();
}

bool TSettings::setExportFolder(const QString& folder)
{
    return setValue(QLatin1String(Key::ExportFolder), folder);
}

QByteArray TSettings::hostWindowGeometry()
{
    return value(QLatin1String(Key::HostWindow)).toByteArray();
}

bool TSettings::setHostWindowGeometry(const QByteArray& geometry)
{
    return setValue(QLatin1String(Key::HostWindow), geometry);
}
