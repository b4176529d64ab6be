#include "Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString& explicitPath()
{
    static QString path;
    return path;
}

quint64& generationCounter()
{
    static quint64 generation = 1;
    return generation;
}

} // namespace

quint64 TSettings::generation()
{
    return generationCounter();
}

void TSettings::setFilePath(const QString& path)
{
    explicitPath() = path;
    ++generationCounter();
}

QString TSettings::filePath()
{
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
    return std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

QVariant TSettings::value(const QString& key, const QVariant& fallback)
{
    return open()->value(key, fallback);
}

void TSettings::setValue(const QString& key, const QVariant& value)
{
    auto settings = open();
    settings->setValue(key, value);
    settings->sync();
    ++generationCounter();
}

void TSettings::remove(const QString& key)
{
    auto settings = open();
    settings->remove(key);
    settings->sync();
    ++generationCounter();
}

QString TSettings::serverHost()
{
    return value(Key::ServerHost, QStringLiteral("127.0.0.1")).toString();
}

int TSettings::serverPort()
{
    bool ok = false;
    const int port = value(Key::ServerPort, DefaultServerPort).toInt(&ok);
    return ok ? port : 0;
}

int TSettings::connectTimeoutMs()
{
    return value(Key::ConnectTimeout, 3000).toInt();
}

int TSettings::readTimeoutMs()
{
    return value(Key::ReadTimeout, 30000).toInt();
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
    return value(QStringLiteral("filters/%1").arg(dialog)).toStringList();
}

void TSettings::setFilterOptions(const QString& dialog, const QStringList& lines)
{
    const QString key = QStringLiteral("filters/%1").arg(dialog);
    if (lines.isEmpty())
        remove(key);
    else
        setValue(key, lines);
}
