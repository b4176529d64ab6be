#pragma once

#include "FrameworkExport.h"

#include <QObject>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>

#include <functional>

class QMainWindow;
class QMdiArea;
class QWidget;

/// The application object: the host's main form with its MDI area, the owner of forms that
/// outlive a screen, and the way to the host's help.
class FW_API TApplication : public QObject {
    Q_OBJECT
public:
    TApplication(QMainWindow* mainForm, QMdiArea* mdiArea);
    ~TApplication() override;

    static TApplication* instance();

    QMainWindow* MainForm() const { return m_mainForm; }
    QMdiArea* MdiArea() const { return m_mdiArea; }

    /// The host's name, the title of its message boxes. Windows of their own (dialogs, the
    /// help) carry only their own caption: the desktop names the application already.
    QString Title;

    /// Opens the help at a context; the host installs the viewer.
    std::function<void(int context)> OnHelp;
    void ShowHelp(int context);

private:
    QPointer<QMainWindow> m_mainForm;
    QPointer<QMdiArea> m_mdiArea;
};

enum TCursor { crDefault, crHourGlass };

/// The screen cursor for the whole application.
FW_API void SetScreenCursor(TCursor cursor);
FW_API TCursor ScreenCursor();
