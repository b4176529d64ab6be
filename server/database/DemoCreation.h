#pragma once

#include "DatabaseConfig.h"
#include "DemoData.h"

/// Creates the demo database all or nothing, so that a full disk or a kill half-way never
/// leaves tables without their rows, which a later run would take for a made database.
/// SQLite: built into a new file beside the target and renamed over it once whole; a target
/// that already holds other tables is filled in place, in one transaction. PostgreSQL: one
/// transaction. Returns an error text, empty on success.
QString createDemoDatabase(const DatabaseConfig& config, const ServerDb::DemoOptions& options, ServerDb::DemoSummary* summary);
