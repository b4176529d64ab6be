#pragma once

#include "FrameworkExport.h"

#include <QString>
#include <QStringList>

#include <optional>

/// The list texts that the list picker builds and the application server reads: each key in
/// single quotes, a quote inside doubled, joined by commas: 'A','B'.
namespace ListText {
FW_API QString format(const QStringList& keys);
/// The keys of a list text; nothing when the text is not a well-formed list. "" is no key.
FW_API std::optional<QStringList> parse(const QString& text);
} // namespace ListText
