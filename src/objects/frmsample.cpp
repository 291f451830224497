/*
 * Shows an example source in a small read-only tool window and installs the examples on first use.
 * A request goes through ShowWindow, which makes sure the sample folder exists, creates or reuses
 * the viewer held in the caller's slot, loads the file and only then shows it. The viewer deletes
 * itself on close, which empties the slot, so the next request builds a new one. Its size and
 * state are stored on destruction and read back at creation.
 */
#include "objects/frmsample.h"
#include "ui_frmsample.h"

#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "core/encodings.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/replacingfile.h"
#include "core/startup.h"
#include "core/windowlayout.h"
#include "editor/editorundo.h"
#include "objects/frmaggregate.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QStyle>

namespace frmsample {

// Each name must exist both in the resources under :/samples/ and, to be found later, as the
// SampleFile of an object kind.
const QStringList Files{QStringLiteral("procedure.sql"), QStringLiteral("function.sql"), QStringLiteral("package.sql"),
                        QStringLiteral("type.sql"), QStringLiteral("aggregate.sql")};

QString folder()
{
    return AppDataDir + QStringLiteral("sample/");
}

} // namespace frmsample

TfrmSample::TfrmSample(QWidget *owner) : TkxForm(owner)
{
    ui = std::make_unique<Ui::TfrmSample>();
    ui->setupUi(this);
    ui->actExit->setIcon(TkxImageList::Main()->Icon(kximg::Exit));
    setWindowIcon(TkxImageList::Main()->Icon(kximg::Preview));
    connect(ui->actExit, &QAction::triggered, this, &QWidget::close);
    // Closing deletes the viewer, and the QPointer slot of the caller then turns null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window of its owner: on top, freed with it.
    setParent(owner, Qt::Tool | Qt::WindowStaysOnTopHint);
    FinishCreate();
    // After the program-wide editor settings, which the viewer does not take.
    ui->txtSample->SetReadOnly(true);
    ui->txtSample->Leftbar()->SetVisible(false);
    ui->txtSample->Ruler()->SetVisible(false);
}

// The place is saved here while the widget still exists, so freeing it with its owner stores it as
// well as closing it.
TfrmSample::~TfrmSample()
{
    savePlace();
}

void TfrmSample::placeBesideMouse()
{
    const QPoint mouse = QCursor::pos();
    TkxWindowLayout layout;
    layout.Read(QStringLiteral("SAMPLE"));
    // A stored minimised state opens normal.
    if (layout.WindowState.value_or(0) == 2) {
        setWindowState(Qt::WindowMaximized);
        return;
    }
    resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
    const int caption = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // SetFormPosition takes top before left. With the mouse at x 500, y 300 and a title bar of 30,
    // the window starts at left 470, top 270, so the pointer lies just inside its corner. The
    // stored Left and Top are not used.
    SetFormPosition(this, mouse.y() - caption, mouse.x() - caption);
}

void TfrmSample::savePlace() const
{
    TkxWindowLayout layout;
    const Qt::WindowStates state = windowState();
    layout.WindowState = state & Qt::WindowMaximized ? 2 : state & Qt::WindowMinimized ? 1 : 0;
    // Position and size are recorded only in the normal state; a maximized window would otherwise
    // store the screen's size as its own.
    if (layout.WindowState == 0) {
        layout.Left = x();
        layout.Top = y();
        layout.Width = width();
        layout.Height = height();
    }
    layout.Write(QStringLiteral("SAMPLE"));
}

QString TfrmSample::SampleFileName(int objectType)
{
    const TObjectKindInfo *kind = ObjectKindInfo(objectType);
    return kind && kind->SampleFile ? frmsample::folder() + QLatin1String(kind->SampleFile) : QString();
}

void TfrmSample::InstallSamples()
{
    // Registers the compiled-in resources explicitly, which Qt needs when they are linked from a
    // static library; without it the :/samples/ paths could be absent.
    Q_INIT_RESOURCE(samples);
    const QString target = frmsample::folder();
    // An existing folder is left alone even if files in it are missing, so edited samples are not
    // overwritten and deleted ones do not return.
    if (QDir(target).exists() || !QDir().mkpath(target))
        return;
    for (const QString &name : frmsample::Files) {
        QFile source(QStringLiteral(":/samples/") + name);
        TkxReplacingFile file(target + name);
        if (source.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly)) {
            file.write(source.readAll());
            file.commit();
        }
    }
}

// Returns false for a kind without a sample or a missing file, which ShowWindow reports. A file
// that exists but cannot be opened throws with the system's error text instead.
bool TfrmSample::load(int objectType)
{
    const QString fileName = SampleFileName(objectType);
    QFile file(fileName);
    if (fileName.isEmpty() || !file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    QString text = GetOptionEncoding().decode(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Drops one final line break, so "a\r\nb\r\n" gives the two lines a and b and no empty third.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    ui->txtSample->SetLines(text.split(QLatin1Char('\n')));
    ui->txtSample->SetModified(false);
    ui->txtSample->EditorUndoObj()->Clear();
    return true;
}

TfrmSample *TfrmSample::ShowWindow(QWidget *owner, int objectType, QPointer<TfrmSample> &slot)
{
    InstallSamples();
    if (!slot) {
        slot = new TfrmSample(owner);
        slot->setWindowTitle(GetObjectTypeName(objectType) + QStringLiteral(" - サンプル"));
        slot->placeBesideMouse();
    }
    if (!slot->load(objectType)) {
        AppMessageBox(QStringLiteral("ファイルが見つかりません。"), MB_OK | MB_ICONWARNING);
        slot->close();
        return nullptr;
    }
    slot->show();
    slot->raise();
    return slot;
}

// Needs the full TfrmAggregate type included above, since a merely declared class cannot convert
// to QWidget.
TfrmSample *TfrmSample::ShowWindowAgr(TfrmAggregate *owner, int objectType, QPointer<TfrmSample> &slot)
{
    return ShowWindow(owner, objectType, slot);
}
