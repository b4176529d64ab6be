#pragma once

#include "FrameworkExport.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

/// A day typed as the user's papers write it, "dd/mm/aaaa", or picked on a calendar that opens
/// under the edit (its button, Alt+Down or F4). It may stay empty: an empty edit is no day.
class FW_API TDateEdit : public QWidget {
    Q_OBJECT
public:
    explicit TDateEdit(QWidget* parent = nullptr);
    ~TDateEdit() override;

    /// The day shown; null while the edit is empty or holds a day that is not on the calendar.
    QDate Date() const;
    /// Shows the day, or empties the edit for a null one.
    void SetDate(const QDate& day);
    /// Nothing typed at all.
    bool IsEmpty() const;
    /// Empty, or a whole day that is on the calendar (not 31/02/2026, not 12/1_/____).
    bool IsValid() const;
    /// The text as shown, blanks included.
    QString Text() const;

    /// Opens the calendar on the day shown (today for an empty edit).
    void ShowCalendar();
    bool CalendarShown() const;
    QCalendarWidget* Calendar() const { return m_calendar; }
    QLineEdit* Edit() const { return m_edit; }

    /// The name a screen reader gives the edit inside ("Inicial") and its calendar button
    /// ("Calendário da data inicial"): the label in front names only this container.
    void SetAccessibleCaption(const QString& caption);

    /// Runs when the text changes, by typing, by the calendar or by code.
    std::function<void(QObject* sender)> OnChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pick(const QDate& day);

    QLineEdit* m_edit;
    QToolButton* m_button;
    QPointer<QWidget> m_popup;
    QCalendarWidget* m_calendar = nullptr;
};
