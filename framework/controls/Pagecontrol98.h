#pragma once

#include "FrameworkExport.h"

#include <QTabWidget>

#include <functional>

class QKeyEvent;
class TPageControl;

/// A page of the page control. Its tab can be disabled; the page's content is disabled with it.
class FW_API TTabSheet : public QWidget {
    Q_OBJECT
public:
    TTabSheet(TPageControl* pageControl, const QString& caption);

    QString Caption() const;
    bool TabEnabled() const;
    void SetTabEnabled(bool enabled);
    int ImageIndex = -1;
    bool TabVisible = true;
    TPageControl* PageControl() const { return m_pageControl; }

private:
    TPageControl* m_pageControl;
};

/// The page control: OnChange runs when the user switches pages, never when code sets the page.
class FW_API TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);

    std::function<void(QObject* sender)> OnChange;

    TTabSheet* ActivePage() const;
    /// Makes the sheet the active page without running OnChange.
    void SetActivePage(TTabSheet* sheet);
    TTabSheet* Page(int index) const;

    // Used by the sheets.
    void setSheetEnabled(TTabSheet* sheet, bool enabled);

    /// Switches pages for Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn or Ctrl+PgUp, skipping disabled
    /// pages; the focus goes from the page left to the first control of the page shown.
    void SwitchPageByKey(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void keepFocusOffThePage();

    bool m_fromCode = false;
};
