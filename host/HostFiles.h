#pragma once

#include <QString>

/// Where the host finds the files it ships with, relative to its own folder, so that it runs
/// alike from the build tree (everything in bin/) and from wherever it is installed (the
/// programs in bin/, the package beside its libraries, the help pages under share/).
namespace HostFiles {

/// A runtime package by its file name: beside the program, else in the installed library
/// folder; the path beside the program when it is in neither.
QString packageFile(const QString& fileName);

/// The application server the demo starts: installed beside the host, as in the build tree.
QString serverProgram();

/// The folder of the installed help pages; empty when there is none (the built-in pages serve).
QString helpFolder();

} // namespace HostFiles
