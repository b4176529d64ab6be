/*
 * Lets the user enter a day by typing into a masked line edit or by picking it on a popup
 * calendar. The edit's text is the only place where the day is kept: Date parses it at each call,
 * and SetDate, which a calendar pick also goes through, writes it. An incomplete or impossible day
 * therefore reads as an invalid QDate, and IsEmpty tells a blank edit from a half-typed one. The
 * popup is built at the first ShowCalendar and reused after that.
 */
#include "controls/DateEdit.h"

#include "runtime/HandlerBoundary.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Has to agree with the input mask set in the constructor, since Date parses the masked text with
// it and SetDate fills the mask with it.
const QString dayFormat = QStringLiteral("dd/MM/yyyy");

} // namespace

TDateEdit::TDateEdit(QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    m_edit->setObjectName(QStringLiteral("edit"));
    // Digits only, the slashes in place: "18122026" reads 18/12/2026.
    m_edit->setInputMask(QStringLiteral("99/99/9999;_"));
    m_edit->setToolTip(tr("Dia como dd/mm/aaaa; Alt+Seta para baixo abre o calendário"));
    m_edit->installEventFilter(this);
    m_button->setObjectName(QStringLiteral("calendarButton"));
    m_button->setText(QStringLiteral("…"));
    m_button->setToolTip(tr("Calendário"));
    // The edit takes the focus; the keyboard opens the calendar from there.
    m_button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    // Focus given to the control as a whole, by a label's access key or the tab order, lands in
    // the line edit.
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_button, &QToolButton::clicked, this, [this] { ShowCalendar(); });
    // The signal comes after each typed digit and also when SetDate changes the text, so OnChange
    // can meet a half-typed day.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            Fw::runHandler([this] { OnChange(this); });
    });
}

TDateEdit::~TDateEdit()
{
    delete m_popup;
}

void TDateEdit::SetAccessibleCaption(const QString& caption)
{
    // The "&" only marks the access key: "I&nicial" becomes "Inicial", and the button is named
    // "Calendário da data inicial".
    QString plain = caption;
    plain.remove(QLatin1Char('&'));
    setAccessibleName(plain);
    m_edit->setAccessibleName(plain);
    m_button->setAccessibleName(tr("Calendário da data %1").arg(plain.toLower()));
}

QString TDateEdit::Text() const
{
    return m_edit->displayText();
}

bool TDateEdit::IsEmpty() const
{
    // A blank edit still displays the mask's slashes and underscores, so only a digit shows that
    // something was typed.
    for (QChar c : m_edit->displayText()) {
        if (c.isDigit())
            return false;
    }
    return true;
}

QDate TDateEdit::Date() const
{
    return QDate::fromString(m_edit->displayText(), dayFormat);
}

bool TDateEdit::IsValid() const
{
    // "18/12/____" fails both tests: it holds digits but makes no date.
    return IsEmpty() || Date().isValid();
}

void TDateEdit::SetDate(const QDate& day)
{
    m_edit->setText(day.isValid() ? day.toString(dayFormat) : QString());
    // After clearing, typing starts again at the first digit of the day.
    if (!day.isValid())
        m_edit->setCursorPosition(0);
}

bool TDateEdit::CalendarShown() const
{
    return m_popup && m_popup->isVisible();
}

void TDateEdit::ShowCalendar()
{
    if (!m_popup) {
        m_popup = new QWidget(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("calendarPopup"));
        auto* layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(1, 1, 1, 1);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        // The days and months of the papers the desk writes on, whatever the desktop's language.
        m_calendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        m_calendar->setFirstDayOfWeek(Qt::Sunday);
        m_calendar->setGridVisible(true);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        layout->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate day) { pick(day); });
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) { pick(day); });
        m_calendar->installEventFilter(this);
    }
    // Opens on the day in the edit, or on today when that is blank or incomplete. The page is set
    // as well, because the reused calendar may have been left on another month.
    const QDate shown = Date().isValid() ? Date() : QDate::currentDate();
    m_calendar->setSelectedDate(shown);
    m_calendar->setCurrentPage(shown.year(), shown.month());
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void TDateEdit::pick(const QDate& day)
{
    SetDate(day);
    if (m_popup)
        m_popup->hide();
    m_edit->setFocus(Qt::OtherFocusReason);
}

bool TDateEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_edit
            && (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)))) {
            ShowCalendar();
            return true;
        }
        // The calendar is created inside the popup, so m_popup is set whenever this branch is
        // reached.
        if (watched == m_calendar && key->key() == Qt::Key_Escape) {
            m_popup->hide();
            m_edit->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // Enter on the calendar picks its day (QCalendarWidget signals activated for it).
    }
    return QWidget::eventFilter(watched, event);
}
