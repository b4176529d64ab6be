#pragma once

#include <QString>

/// Creates the demo local database (SQLite) when it is missing; an error text, or empty.
QString createLocalDemoSqlite(const QString& path);
