#pragma once

#include <string>

/// The figures every Prometheus exporter gives of its process, under their usual names
/// (process_cpu_seconds_total, process_resident_memory_bytes, process_open_fds...), and the
/// build's version (appserver_build_info), read from /proc at each scrape.
namespace ProcessMetrics {

void write(std::string& out, const char* version);

} // namespace ProcessMetrics
