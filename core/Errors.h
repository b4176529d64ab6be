#pragma once

#include "CoreExport.h"

#include <QString>

#include <exception>
#include <stdexcept>

/// Ends the current action silently: whatever had to be said was already shown to the user.
class CORE_API EAbort : public std::exception {
public:
    const char* what() const noexcept override;
};

/// The user gave up the call in progress (the busy indicator's Cancelar, or Esc): the action
/// ends silently, as an abort does, with what the screen showed left as it was; a screen may
/// say so where it reports its loads.
class CORE_API ECancelled : public EAbort {
public:
    const char* what() const noexcept override;
};

/// A failure with a text for the user (in Portuguese). The handler boundary shows it in an error box.
class CORE_API EFrameworkError : public std::runtime_error {
public:
    explicit EFrameworkError(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
