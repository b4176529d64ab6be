#pragma once

#include <QPointer>
#include <QTextBrowser>

/// The host's help window: HTML pages by help context, from the help folder of the settings
/// or from the pages built into the host.
class HelpViewer : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    /// Shows the page of a context in front of whatever window is modal, so that it can be read
    /// and used while a dialog is open, inside the available area of the screen.
    void showContext(int context);
    /// The page shown for a context: <folder>/<context>.html, else the built-in one.
    static QUrl pageFor(int context);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void returnHome();
    /// The screen in front in the host (its active MDI window), else the host itself.
    QWidget* explainedScreen() const;
    /// Where the window goes (its inside), beside what it explains or where it stands, within
    /// the screen's available area; narrows the window where that keeps it beside.
    QRect placement(const QWidget* explained, bool besideIt);

    QPointer<QWidget> m_home;
    // The modal dialog the window is lent to while it is open; a dialog takes its children
    // with it when it goes, so the window comes back home as soon as the dialog closes.
    QPointer<QWidget> m_lentTo;
};
