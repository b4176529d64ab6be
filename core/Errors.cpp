/*
 * Fixed what() texts for the silent aborts; EFrameworkError keeps its message in UTF-8 and
 * QString.
 */
#include "Errors.h"

const char* EAbort::what() const noexcept
{
    return "Operation aborted";
}

const char* ECancelled::what() const noexcept
{
    return "Call cancelled";
}

EFrameworkError::EFrameworkError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}
