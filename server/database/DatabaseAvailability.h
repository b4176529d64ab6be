#pragma once

#include <QString>

/// Whether the server database accepts connections, as the server's connects find it, told
/// to the operator once per change: one line when it goes away, one when it is back, however
/// many connects fail or succeed in between. Every connect of the process reports here (the
/// pool's, and the set-up's of a server started before its database).
namespace DatabaseAvailability {

/// A connect failed: logged when the database had accepted the last one (or none was tried).
void refused(const QString& database, const QString& reason);

/// A connect succeeded: logged when the database had refused the last one.
void accepted(const QString& database);

} // namespace DatabaseAvailability
