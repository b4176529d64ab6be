/*
 * Keeps Qt widgets in step with the current record of a TDataSource. TDBMemo and TDBText each own
 * a TDataLink, which listens to the source, reads one field and hands its text to a callback that
 * fills the widget. TDBNavigator listens on its own account and also works the other way, moving
 * the data set when a button is clicked. The listeners capture a bare this, so they are removed
 * before another source is set and in the destructors; the source is held weakly and may be
 * destroyed first.
 */
#include "controls/DBControls.h"

#include "controls/ButtonFlat.h"
#include "DataSet.h"
#include "DataSource.h"
#include "Field.h"

#include <QCoreApplication>
#include <QHBoxLayout>

TDataLink::TDataLink(std::function<void(const QString&)> show)
    : m_show(std::move(show))
{
}

TDataLink::~TDataLink()
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
}

void TDataLink::Set(TDataSource* source, const QString& fieldName)
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    m_source = source;
    m_fieldName = fieldName;
    m_listener = source ? source->addListener([this](TDataSource::Event) { refresh(); }) : 0;
    refresh();
}

void TDataLink::refresh()
{
    // A missing source, a missing or closed data set and a field that is not found all end as an
    // empty text, so nothing of an earlier record stays on show.
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    TField* field = dataSet && dataSet->Active() ? dataSet->FindField(m_fieldName) : nullptr;
    // A failure to read or show the text blanks the widget instead of escaping into the source's
    // notification.
    try {
        m_show(field ? field->DisplayText() : QString());
    } catch (...) {
        m_show(QString());
    }
}

TDBMemo::TDBMemo(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_link([this](const QString& text) { setPlainText(text); })
{
    setReadOnly(true);
}

TDBText::TDBText(QWidget* parent)
    : QLabel(parent)
    , m_link([this](const QString& text) {
        setText(text);
        // The caption is read at each refresh, so one assigned after the binding takes effect only
        // at the next refresh.
        if (!AccessibleCaption.isEmpty())
            setAccessibleName(text.isEmpty() ? AccessibleCaption : QStringLiteral("%1: %2").arg(AccessibleCaption, text));
    })
{
}

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const struct {
        const char* name;
        const char* text;
        const char* action; // what a screen reader says in place of the glyph
        void (TDataSet::*move)();
    } moves[] = {
        {"nbFirst", "|◀", QT_TRANSLATE_NOOP("TDBNavigator", "Primeiro registro"), &TDataSet::First},
        {"nbPrior", "◀", QT_TRANSLATE_NOOP("TDBNavigator", "Registro anterior"), &TDataSet::Prior},
        {"nbNext", "▶", QT_TRANSLATE_NOOP("TDBNavigator", "Próximo registro"), &TDataSet::Next},
        {"nbLast", "▶|", QT_TRANSLATE_NOOP("TDBNavigator", "Último registro"), &TDataSet::Last},
    };
    for (const auto& move : moves) {
        auto* button = new TButtonFlat(this);
        button->setObjectName(QLatin1String(move.name));
        button->setText(QString::fromUtf8(move.text));
        button->setAccessibleName(QCoreApplication::translate("TDBNavigator", move.action));
        // Copied because the table of moves ends with the constructor while the click handler
        // lives on. The handler looks up m_source at each click, so a later SetDataSource needs no
        // new wiring.
        const auto step = move.move;
        button->OnClick = [this, step](QObject*) {
            TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
            if (dataSet && dataSet->Active())
                (dataSet->*step)();
        };
        layout->addWidget(button);
        m_buttons.append(button);
    }
    updateButtons();
}

TDBNavigator::~TDBNavigator()
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
}

void TDBNavigator::SetDataSource(TDataSource* source)
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    m_source = source;
    m_listener = source ? source->addListener([this](TDataSource::Event) { updateButtons(); }) : 0;
    updateButtons();
}

void TDBNavigator::updateButtons()
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    // The four buttons share one state that ignores the position: on the first row nbPrior stays
    // enabled.
    const bool usable = dataSet && dataSet->Active() && !dataSet->IsEmpty();
    for (QWidget* button : std::as_const(m_buttons))
        button->setEnabled(usable);
}
