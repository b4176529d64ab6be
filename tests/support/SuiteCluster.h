#pragma once

#include "PostgresCluster.h"

#include <QTest>

/// Starts a suite's private PostgreSQL cluster. Where it cannot run here (no PostgreSQL
/// programs, a sandbox without the postgres user) the suite is skipped, except under CI=true,
/// where a database that the suite needs and cannot have is a failure.
#define START_SUITE_CLUSTER(cluster)                                             \
    do {                                                                         \
        if (!(cluster).start()) {                                                \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))             \
                QFAIL(qPrintable((cluster).errorString()));                      \
            QSKIP(qPrintable((cluster).errorString()));                          \
        }                                                                        \
    } while (false)
