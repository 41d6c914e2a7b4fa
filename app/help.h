// SPDX-License-Identifier: GPL-3.0-or-later
// Help: the help instance of the main window, the help window that shows
// the panels of the help library, and F1 on controls and menu items.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

struct AppState;
class QPushButton;
class QTextBrowser;

// Registers the help library and gives the main window its help instance.
// When the library is missing or unusable: message 557, and no help at all
// for the rest of the run.
void InitHelp(AppState& app);

// Shows panel (a resource id of the help tables) in the help window; 0
// shows the page on using help, -1 the help index.  Without help instance
// nothing happens.
void DisplayHelp(AppState& app, int panel);

// Where InitHelp looks for the help library; empty (the default) means the
// usual places: beside the program, then the installed data directory.
void SetHelpLibraryPath(const QString& path);

// The help manager's window: one page at a time, with its history.  Its
// captions are the help manager's own, like those of the message boxes.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString& title);
    void showPage(const QUrl& url);
    QUrl source() const;
    QTextBrowser* browser() const { return browser_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* forwardButton() const { return forward_; }
    QPushButton* indexButton() const { return index_; }

private:
    QTextBrowser* browser_;
    QPushButton* back_;
    QPushButton* forward_;
    QPushButton* index_;
};

// The help instance, a child of the main window.  It shows the panels of
// the help tables for F1 anywhere in the program.
class HelpInstance : public QObject {
    Q_OBJECT
public:
    HelpInstance(AppState& app, const QString& title);
    ~HelpInstance() override;
    void display(int panel);
    HelpWindow* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int panelForKey(QObject* receiver) const;

    AppState& app_;
    QString title_;
    QPointer<HelpWindow> window_;
};

// The main window's help instance, or null when help is not available.
HelpInstance* FindHelpInstance(const AppState& app);
// Its help window once a panel was shown, or null.
HelpWindow* FindHelpWindow(const AppState& app);
