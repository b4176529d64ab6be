#pragma once

#include "CoreExport.h"

#include <QString>

#include <stdexcept>

namespace Wire {

/// A malformed packet, envelope or list text. Carries a message for the user, in Portuguese,
/// that names what was wrong (the column, the row).
class CORE_API WireError : public std::runtime_error {
public:
    explicit WireError(const QString& message);

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace Wire
