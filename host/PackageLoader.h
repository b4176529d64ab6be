#pragma once

#include <QString>

class QLibrary;

/// Loads a runtime package on demand, once, and calls its entry IniProc.
class PackageLoader {
public:
    explicit PackageLoader(const QString& packageName);
    ~PackageLoader();

    /// Loads the package if needed and calls IniProc; an EFrameworkError when it cannot.
    void callIniProc();
    bool loaded() const;
    QString fileName() const;

private:
    QString m_packageName;
    QLibrary* m_library = nullptr;
    using IniProcFunction = void (*)();
    IniProcFunction m_iniProc = nullptr;
};
