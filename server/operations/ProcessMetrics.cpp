/*
 * Writes the server's version and its use of processor, memory and descriptors as Prometheus text.
 * Nothing is kept between calls: each one reads /proc and the system limits afresh. Figures that
 * cannot be read from the process's stat file are left out of the page.
 */
#include "ProcessMetrics.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void sample(std::string& out, const char* name, const char* help, const char* type, double value)
{
    char text[64];
    // Seventeen significant digits keep a double exact, so large byte counts and start times are
    // not rounded.
    std::snprintf(text, sizeof text, "%.17g", value);
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' + name + ' ' + text + '\n';
}

/// The fields of /proc/self/stat after the command's name, which may hold blanks.
QList<QByteArray> statFields()
{
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // The name may itself hold a parenthesis, so the last one ends it: "7 (a) b) S 1" gives the
    // fields "S" and "1". The 2 skips the parenthesis and the blank after it.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
}

/// When the machine started, in seconds since the epoch (btime of /proc/stat).
double bootTime()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toDouble();
    return 0;
}

} // namespace

namespace ProcessMetrics {

void write(std::string& out, const char* version)
{
    out += std::string("# HELP appserver_build_info A versão deste servidor (o valor é sempre 1).\n# TYPE appserver_build_info gauge\n"
                       "appserver_build_info{version=\"")
        + version + "\"} 1\n";
    // Empty when the file could not be read, and the size check below then drops all four samples.
    const QList<QByteArray> fields = statFields();
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    const double page = double(::sysconf(_SC_PAGESIZE));
    // After the name: state is field 0, utime 11, stime 12, starttime 19, vsize 20, rss 21.
    if (fields.size() > 21 && ticks > 0) {
        // Both times are in clock ticks: 250 of user and 50 of system at 100 ticks a second make 3
        // seconds.
        sample(out, "process_cpu_seconds_total", "Tempo de processador usado pelo servidor (usuário e sistema), em segundos.", "counter",
               (fields[11].toDouble() + fields[12].toDouble()) / ticks);
        // The start is counted in ticks since the machine booted, hence the boot time added to it.
        sample(out, "process_start_time_seconds", "Quando o servidor partiu, em segundos desde 1970 (UTC).", "gauge",
               bootTime() + fields[19].toDouble() / ticks);
        sample(out, "process_virtual_memory_bytes", "Memória virtual do servidor, em bytes.", "gauge", fields[20].toDouble());
        // Resident memory is given in pages, unlike the virtual size, which is already in bytes.
        sample(out, "process_resident_memory_bytes", "Memória residente do servidor, em bytes.", "gauge", fields[21].toDouble() * page);
    }
    // QDir::System is needed to count sockets and pipes, whose links point to no existing path.
    const qsizetype open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
    sample(out, "process_open_fds", "Descritores de arquivo abertos (conexões, arquivos).", "gauge", double(open));
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        sample(out, "process_max_fds", "Descritores de arquivo que o servidor pode abrir.", "gauge", double(limit.rlim_cur));
}

} // namespace ProcessMetrics
