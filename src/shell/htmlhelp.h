// The program's help: HTML pages in the help folder beside the program, shown
// in one in-program viewer (offline, no browser). The main window holds one
// router (hlpMain); creating it installs it as the program's help handler and
// makes F1 ask for the help context of the focused widget or its nearest
// window that has one (kxHelpContextProperty).
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QTextBrowser;
class QWidget;

// The help commands of the program's help event.
inline constexpr int HELP_CONTEXT = 1;
inline constexpr int HELP_CONTENTS = 3;
inline constexpr int HELP_CONTEXTPOPUP = 8;
inline constexpr int HELP_FINDER = 11;
inline constexpr int HELP_SETPOPUP_POS = 13;

// The dynamic property of a widget that takes F1 as an ordinary key (the
// options' key tree assigns it to a command).
inline constexpr const char *kxTakesHelpKeyProperty = "kxTakesHelpKey";

class THTMLHelp : public QObject
{
    Q_OBJECT

public:
    explicit THTMLHelp(QObject *owner);
    ~THTMLHelp() override;

    // Carries out a help command: contents opens index.html, a context
    // <context>.html, a context pop-up the page or else the context's line of
    // cshelp.txt at the pop-up position, which HELP_SETPOPUP_POS sets (low
    // and high 16 bits of data). A missing page is told in a message.
    void OnApplicationHelp(int command, qintptr data);

    // The folder of the pages: "help" beside the program unless set.
    QString HelpFolder;
    QPoint PopupPos;
    // The viewer, once a page was shown; what the last pop-up said (tests).
    QTextBrowser *Viewer() const;
    QString LastPopupText;

    // The help context F1 asks for on this widget: its own, or that of the
    // nearest parent that has one; the main window's (100) otherwise.
    static int HelpContextOf(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool ShowPage(const QString &fileName, bool reportMissing);
    void MoveViewer(QWidget *owner);
    QPointer<QWidget> m_viewer;
};
