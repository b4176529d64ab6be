#pragma once

#include "CoreExport.h"

#include <QString>
#include <QStringList>

#include <optional>

/// List texts: the key values a list picker chose, as the server reads them:
/// each value in single quotes, a quote inside doubled, joined by commas, no blanks:
///   '0001','0002','D''Ávila'
namespace Wire {

/// The list text of the values; an empty list gives an empty text.
CORE_API QString formatListText(const QStringList& values);

/// The values of a list text; an empty text is an empty list. Any other deviation (a blank, a
/// missing quote or comma, a trailing comma, a lone quote inside a value) gives nullopt.
CORE_API std::optional<QStringList> parseListText(const QString& text);

} // namespace Wire
