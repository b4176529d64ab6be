#pragma once

#include "runtime/Application.h"

#include <QMainWindow>
#include <QMdiArea>

#include <memory>

/// The host as the screen needs it: a shown main window with an MDI area, and the application
/// object over them (gone before the window, as in the host).
class HostWindow {
public:
    HostWindow()
        : m_main(std::make_unique<QMainWindow>())
        , m_mdi(new QMdiArea(m_main.get()))
    {
        m_main->setCentralWidget(m_mdi);
        m_main->resize(1000, 700);
        m_main->show();
        m_application = std::make_unique<TApplication>(m_main.get(), m_mdi);
    }
    ~HostWindow()
    {
        m_application.reset();
        m_main.reset();
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    QMainWindow* window() const { return m_main.get(); }
    QMdiArea* mdiArea() const { return m_mdi; }

private:
    std::unique_ptr<QMainWindow> m_main;
    QMdiArea* m_mdi;
    std::unique_ptr<TApplication> m_application;
};
