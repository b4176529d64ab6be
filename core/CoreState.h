#pragma once

#include "CoreExport.h"

#include <QLocale>
#include <QString>

#include <optional>

/// What the core keeps for the whole process, in one object: the settings file chosen, a count
/// of the settings' changes that caches compare against, the user's locale set by the program
/// and the one last read from the settings. The framework's context resets it with its own
/// state (TContext::reset()).
struct CORE_API TCoreState {
    QString settingsPath; // empty: from the environment or the user's folder
    quint64 settingsGeneration = 1;
    std::optional<QLocale> localeOverride;
    quint64 localeReadAt = 0; // the settingsGeneration that settingsLocale was read at
    QLocale settingsLocale;

    static TCoreState& current();

    /// Back to the state of a fresh process: the default settings file, the system's locale,
    /// and every cache taken from the settings read again at its next use.
    void reset();
};
