#include "platform/ChildProcess.h"

#include <QProcess>

#include "platform/WindowsHeaders.h"

namespace {

// One job for every tied child. Its handle is never closed by hand: when this process ends,
// however it ends, the system closes it and ends the job's members.
HANDLE tiedChildrenJob()
{
    static const HANDLE job = [] {
        HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        if (created) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return created;
    }();
    return job;
}

} // namespace

namespace Platform {

void prepareTiedChild(QProcess& child)
{
    // Handles are inherited only where QProcess asks for its pipes.
    Q_UNUSED(child);
}

void adoptTiedChild(QProcess& child)
{
    // Joined right after its start: a host that dies in between leaves the child untied (it
    // then still stops by itself once its standard input closes with the host).
    const HANDLE job = tiedChildrenJob();
    if (!job || child.processId() == 0)
        return;
    const HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(child.processId()));
    if (!process)
        return;
    ::AssignProcessToJobObject(job, process);
    ::CloseHandle(process);
}

} // namespace Platform
