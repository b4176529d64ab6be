/*
 * Keeps the message twice: UTF-8 for what(), QString for message().
 */
#include "wire/WireError.h"

namespace Wire {

WireError::WireError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

} // namespace Wire
