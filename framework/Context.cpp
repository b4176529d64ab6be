/*
 * Holds the state the framework shares, creates the database module on first use and can put
 * everything back to its start.
 */
#include "Context.h"

#include "Formats.h"
#include "Settings.h"
#include "Showavi.h"
#include "dtmDBGeral.h"

#include <QCoreApplication>
#include <QLabel>

TContext::TContext() = default;

TContext::~TContext() = default;

TContext& TContext::current()
{
    static TContext context;
    return context;
}

TdtmDBGeral& TContext::database()
{
    if (!m_database)
        m_database.reset(new TdtmDBGeral);
    return *m_database;
}

void TContext::reset()
{
    interaction = nullptr;
    callObserver = {};
    if (m_database)
        m_database->reset();
    // Goes through DeactiveShowAvi because each step also restores one override cursor.
    while (ShowAviDepth() > 0)
        DeactiveShowAvi();
    TSettings::setFilePath(QString());
    ResetUserLocale();
}
