#pragma once

#include "FrameworkExport.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QMdiSubWindow;

enum class TFormStyle { fsNormal, fsMDIChild, fsDialog };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

/// A form of the suite: an MDI child of the host's main form or a dialog window. Its handlers
/// are virtual operations, so a derived form replaces the base's handler of the same name and
/// may call it first. Construction and creation are two steps: the owner calls Create() right
/// after construction, so that FormCreate reaches the derived form.
class FW_API TForm : public QWidget {
    Q_OBJECT
    // Readable by name, so that a dialog opened from the form finds the form's help.
    Q_PROPERTY(int HelpContext MEMBER HelpContext)
public:
    explicit TForm(TFormStyle style, QWidget* parent = nullptr);
    ~TForm() override;

    void Create();

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    int HelpContext = 0;
    TFormStyle FormStyle() const { return m_style; }

    /// Position and outer size as designed (pixels at 96 dpi).
    void SetDesignBounds(int left, int top, int width, int height);
    QRect DesignBounds() const { return m_designBounds; }

    virtual void FormCreate(QObject* sender);
    virtual void FormClose(QObject* sender, TCloseAction& action);
    virtual void FormActivate(QObject* sender);

    /// Shows the form: an MDI child comes to the front of the main form's MDI area and is activated.
    void Show();
    /// Shows a dialog form modally; returns once it has been hidden.
    void ShowModal();
    void Close();
    void SetWindowState(TWindowState state);
    TWindowState WindowState() const;
    QMdiSubWindow* MdiWindow() const { return m_mdiWindow; }

    /// The first control of the form in tab order, where the focus goes at the first show.
    QWidget* FirstControl() const;

    /// Runs the activation handler inside the handler boundary.
    void activate();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ensureMdiWindow();

    TFormStyle m_style;
    QRect m_designBounds;
    QPointer<QMdiSubWindow> m_mdiWindow;
    bool m_closing = false;
    bool m_shownBefore = false;
};
