/*
 * Routes help requests to HTML pages in one viewer window. The installed help handler and the F1
 * event filter both end in OnApplicationHelp, which turns a command into a file name for ShowPage.
 * ShowPage creates the viewer or moves it under the window that needs it, and eventFilter moves it
 * back when that window hides. HELP_SETPOPUP_POS only stores a position, so it has to come before
 * the HELP_CONTEXTPOPUP that uses it.
 */
#include "shell/htmlhelp.h"
#include "ui_frmhelp.h"

#include "browser/kxmainwindow.h"
#include "core/exceptiondisplay.h"
#include "core/helpcontext.h"
#include "core/messagedialogs.h"
#include "core/kxdialogpresenter.h"
#include "core/startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QWhatsThis>

namespace htmlhelp_cpp {

const int MainWindowContext = 100;

// The viewer window: one for the program, reused for every page.
class TfrmHelp : public QWidget
{
public:
    explicit TfrmHelp(QWidget *parent) : QWidget(parent, Qt::Window)
    {
        ui.setupUi(this);
        // Closing destroys the window; the QPointer m_viewer then turns null and the next ShowPage
        // builds a new one.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    Ui::TfrmHelp ui;
};

// The text of the context in cshelp.txt ("<context>=<text>" a line).
QString contextLine(const QString &folder, int context)
{
    QFile file(QDir(folder).filePath(QStringLiteral("cshelp.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The "=" belongs to the prefix, so context 10 does not match a line "100=...". The first
    // matching line wins.
    const QString prefix = QString::number(context) + QLatin1Char('=');
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(prefix))
            return trimmed.mid(prefix.size());
    }
    return QString();
}

} // namespace htmlhelp_cpp

THTMLHelp::THTMLHelp(QObject *owner)
    : QObject(owner), HelpFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/help"))
{
    SetHelpHandler([this](int context) { OnApplicationHelp(HELP_CONTEXT, context); });
    qApp->installEventFilter(this);
}

THTMLHelp::~THTMLHelp()
{
    // The handler captures this, so it must be gone before the router is. The viewer needs its own
    // delete because its parent is a window, not the router.
    SetHelpHandler({});
    delete m_viewer;
}

QTextBrowser *THTMLHelp::Viewer() const
{
    auto *viewer = static_cast<htmlhelp_cpp::TfrmHelp *>(m_viewer.data());
    return viewer ? viewer->ui.txtHelp : nullptr;
}

int THTMLHelp::HelpContextOf(QWidget *widget)
{
    // A context of 0 counts as none and the search goes on upwards; a null widget gives the main
    // window's context at once.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant context = w->property(kxHelpContextProperty);
        if (context.isValid() && context.toInt() != 0)
            return context.toInt();
    }
    return htmlhelp_cpp::MainWindowContext;
}

void THTMLHelp::MoveViewer(QWidget *owner)
{
    // setParent hides a window and may move it, so visibility and geometry are read first and put
    // back after. Passing the flags keeps it a window of its own; without them it would be
    // embedded in the owner.
    const bool shown = m_viewer->isVisible();
    const QRect geometry = m_viewer->geometry();
    m_viewer->setParent(owner, m_viewer->windowFlags());
    m_viewer->setGeometry(geometry);
    if (shown)
        m_viewer->show();
}

bool THTMLHelp::eventFilter(QObject *watched, QEvent *event)
{
    // A dialog that goes gives the viewer back to the main window, so that
    // it stays open (the dialog would take it along).
    if (event->type() == QEvent::Hide && m_viewer && watched == m_viewer->parentWidget()
        && watched != MainForm() && MainForm()) {
        MoveViewer(MainForm());
        return false;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        QWidget *focus = QApplication::focusWidget();
        // An unhandled key travels on to the parent widgets and passes this filter each time;
        // comparing with the focus widget answers it once, at its first target.
        if (watched == focus && !(focus && focus->property(kxTakesHelpKeyProperty).toBool())) {
            const int context = HelpContextOf(focus);
            RunShowingErrors([&] { OnApplicationHelp(HELP_CONTEXT, context); });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool THTMLHelp::ShowPage(const QString &fileName, bool reportMissing)
{
    const QString path = QDir(HelpFolder).filePath(fileName);
    if (!QFileInfo(path).isFile()) {
        if (reportMissing)
            AppMessageBox(QStringLiteral("ヘルプページが見つかりません。\r\n") + QDir::toNativeSeparators(path),
                          MB_OK | MB_ICONERROR);
        return false;
    }
    // The viewer belongs to the window that asked: over a modal dialog it is
    // the dialog's, or the dialog would keep it out of reach behind itself.
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = MainForm();
    if (!m_viewer)
        m_viewer = new htmlhelp_cpp::TfrmHelp(owner);
    else if (m_viewer->parentWidget() != owner)
        MoveViewer(owner);
    QTextBrowser *browser = Viewer();
    browser->setSearchPaths({HelpFolder});
    browser->setSource(QUrl::fromLocalFile(path));
    // show() alone would leave a minimized viewer minimized.
    m_viewer->setWindowState(m_viewer->windowState() & ~Qt::WindowMinimized);
    m_viewer->show();
    m_viewer->raise();
    m_viewer->activateWindow();
    return true;
}

void THTMLHelp::OnApplicationHelp(int command, qintptr data)
{
    switch (command) {
    case HELP_CONTEXT:
        ShowPage(QString::number(int(data)) + QStringLiteral(".html"), true);
        break;
    case HELP_CONTENTS:
    case HELP_FINDER:
        ShowPage(QStringLiteral("index.html"), true);
        break;
    case HELP_CONTEXTPOPUP:
        // The page is tried silently, since the short text can stand in for it. LastPopupText
        // changes only when the page is missing.
        if (!ShowPage(QString::number(int(data)) + QStringLiteral(".html"), false)) {
            // No page: the context's short text where the pop-up was asked for.
            LastPopupText = htmlhelp_cpp::contextLine(HelpFolder, int(data));
            if (!LastPopupText.isEmpty())
                QWhatsThis::showText(PopupPos, LastPopupText);
        }
        break;
    case HELP_SETPOPUP_POS:
        // The halves are signed, so positions left of or above the origin survive: 0x0064FFF6
        // gives x = -10, y = 100.
        PopupPos = QPoint(qint16(data & 0xFFFF), qint16((data >> 16) & 0xFFFF));
        break;
    default:
        break;
    }
}
