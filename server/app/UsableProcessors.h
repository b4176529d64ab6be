#pragma once

/// The processors this process may run on: its CPU affinity where the system has one (a server
/// started under `taskset -c 0,1` gets 2), else the machine's count. Threads sized from it do
/// not outnumber the cores they share. At least 1.
int usableProcessors();
