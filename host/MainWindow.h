#pragma once

#include <QMainWindow>
#include <QPointer>

#include <memory>

class HelpViewer;
class PackageLoader;
class QMdiArea;
class TApplication;

/// "Retaguarda": the back-office main window. Its menu opens the delivery query screen by
/// loading the package on demand and calling its IniProc.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return m_mdiArea; }
    /// What the menu item "Consulta Delivery" does.
    void openConsultaDelivery();
    /// Puts the window where the user left it at the last close, and keeps its place and size
    /// at this one. Without it (a screenshot, a test) the window keeps its designed size.
    void rememberPlace();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiArea* m_mdiArea;
    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<PackageLoader> m_delivery;
    QPointer<HelpViewer> m_help;
    bool m_remembersPlace = false;
};
