/*
 * Keeps a label in step with a data source. A state change drops the note and calls refresh, which
 * asks OnSummary for the text of an open data set, adds the note and hands the result to
 * Fw::ShowStatus.
 */
#include "grid/DBSummary.h"

#include "DataSet.h"
#include "DataSource.h"
#include "runtime/StatusLine.h"

TDBSummary::TDBSummary(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

TDBSummary::~TDBSummary()
{
    // The listener captures this, so it must go before the label does; m_source reads null once
    // the source itself is destroyed.
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
}

void TDBSummary::SetDataSource(TDataSource* source)
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    m_source = source;
    m_listener = source ? source->addListener([this](TDataSource::Event event) {
        if (event == TDataSource::Event::StateChanged) {
            m_note.clear(); // it was about the load before
            refresh();
        }
    })
                        : 0;
    refresh();
}

void TDBSummary::refresh()
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    QString text;
    if (dataSet && dataSet->Active() && OnSummary) {
        try {
            text = OnSummary(dataSet);
        } catch (...) {
            text.clear(); // a listener never throws; a failing calculation shows no totals
        }
    }
    if (!m_note.isEmpty())
        text = text.isEmpty() ? m_note : text + QStringLiteral(" — ") + m_note;
    Fw::ShowStatus(this, text);
}

void TDBSummary::ShowNote(const QString& note)
{
    m_note = note;
    refresh();
}
