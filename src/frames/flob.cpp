/*
 * Holds one byte value in FStream and lets the user view, replace, save or clear it in a modal
 * dialog. ShowWindow reads the field, runs the dialog and hands the bytes back only after an
 * accepting close. ChoosePages picks the page from the bytes and ShowActivePage fills that page,
 * so whatever replaces FStream has to call both, in that order. Edits on the text page stay in the
 * control until OK compares them with the text that was loaded. NULL is a flag beside FStream,
 * since empty bytes alone cannot express it.
 */
#include "frames/flob.h"
#include "ui_flob.h"

#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "core/backgroundrun.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/helpcontext.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/windowlayout.h"
#include "platform/db/kxfield.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPixmap>
#include <QStringDecoder>

#include <optional>

namespace flob {

const QString kLayoutKind = QStringLiteral("MEMO");
const QString kFileFilter = QStringLiteral("すべてのファイル(*.*)|*.*");

// Shows the wait cursor for the life of a scope. Qt stacks override cursors, so the constructor's
// push needs exactly one pop; leaving that to the destructor covers early returns and exceptions
// too.
struct LobWaitCursor
{
    LobWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~LobWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// False for empty text and for text of only blanks and NULs. DecodeText uses it to turn down a
// decoding that succeeds formally but would show the user nothing.
bool visible(const QString &text)
{
    for (QChar c : text)
        if (!c.isSpace() && c != QChar(0))
            return true;
    return false;
}

// Decodes without loss or nothing: an invalid sequence (or a NUL, which no
// text holds) gives false.
bool strictDecode(QStringConverter::Encoding encoding, const QByteArray &bytes, QString *out)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; a decoder with state
    // would wait for the rest and report nothing.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    *out = decoder.decode(bytes);
    // The UTF-16 check also refuses a surrogate without its partner. The decoded text has been
    // written to out by now even when the result is false, so callers may use it only after true.
    return !decoder.hasError() && !out->contains(QChar(0)) && out->isValidUtf16();
}

// The file the user picks to read the value from or to write it to (asked
// before one is overwritten); none when the user cancels.
std::optional<QString> askFile(TkxFileRequest::Mode mode)
{
    TkxFileRequest request;
    request.mode = mode;
    request.filter = kFileFilter;
    request.overwritePrompt = mode == TkxFileRequest::Save;
    if (!PromptForFile(request))
        return std::nullopt;
    return request.fileName;
}

} // namespace flob

using namespace flob;

TfrmLob::TfrmLob(QWidget *owner, const QByteArray &value, bool readOnly)
    : QDialog(owner ? owner : MainForm()), ui(std::make_unique<Ui::TfrmLob>()), FStream(value), m_readOnly(readOnly)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    TkxImageList *images = TkxImageList::Main();
    setWindowIcon(images->Icon(86));
    ui->btnSaveToFile->setIcon(images->Icon(18));
    ui->btnLoadFromFile->setIcon(images->Icon(17));
    ui->btnDataDelete->setIcon(images->Icon(41));
    ui->btnClipCopy->setIcon(images->Icon(21));
    ui->btnImageOpen->setIcon(images->Icon(17));
    ui->btnImageSave->setIcon(images->Icon(18));
    ApplyControlOptions(ui->txtData);
    ApplyControlOptions(ui->txtBinary);
    ui->txtData->SetWordWrap(false);
    ui->txtBinary->SetWordWrap(false);
    ui->txtBinary->SetReadOnly(true);
    // Read-only shuts off what changes the value, while saving to a file, copying the image and
    // Cancel stay usable. Disabling btnLoadFromFile also stops file drops, because ShowActivePage
    // takes that button's state as the condition for accepting them.
    if (readOnly) {
        ui->btnOk->setEnabled(false);
        ui->btnDataDelete->setEnabled(false);
        ui->btnLoadFromFile->setEnabled(false);
        ui->btnImageOpen->setEnabled(false);
        ui->txtData->SetReadOnly(true);
    }
    // Help is offered only when a .chm with the program's base name lies beside it: for tool.exe
    // that is tool.chm in the same folder.
    ui->btnHelp->setEnabled(QFileInfo::exists(QFileInfo(QCoreApplication::applicationFilePath()).path() + QLatin1Char('/')
                                              + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                              + QStringLiteral(".chm")));
    TkxWindowLayout layout;
    // A width or height that the stored layout lacks keeps the size given by setupUi.
    if (layout.Read(kLayoutKind, true))
        resize(layout.Width.value_or(width()), layout.Height.value_or(height()));

    // The handlers report failures by throwing, and an exception must not travel through Qt's
    // signal delivery. The wrapper catches it at the slot and shows it.
    auto guarded = [this](void (TfrmLob::*m)()) { return ShowingErrors([this, m] { (this->*m)(); }); };
    connect(ui->btnOk, &QPushButton::clicked, this, guarded(&TfrmLob::btnOkClick));
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(ui->btnHelp, &QPushButton::clicked, this, [] { AppHelpContext(10200); });
    connect(ui->btnDataDelete, &QPushButton::clicked, this, guarded(&TfrmLob::btnDataDeleteClick));
    connect(ui->btnLoadFromFile, &QPushButton::clicked, this, guarded(&TfrmLob::btnLoadFromFileClick));
    connect(ui->btnImageOpen, &QToolButton::clicked, this, guarded(&TfrmLob::btnLoadFromFileClick));
    connect(ui->btnSaveToFile, &QPushButton::clicked, this, guarded(&TfrmLob::btnSaveToFileClick));
    connect(ui->btnImageSave, &QToolButton::clicked, this, guarded(&TfrmLob::btnSaveToFileClick));
    connect(ui->btnClipCopy, &QToolButton::clicked, this, guarded(&TfrmLob::btnClipCopyClick));
    connect(ui->pagData, &QTabWidget::currentChanged, this, guarded(&TfrmLob::pagDataChange));

    // ChoosePages switches tabs with signals blocked, so pagDataChange does not run and the first
    // page has to be filled by an explicit call.
    ChoosePages();
    ShowActivePage();
}

TfrmLob::~TfrmLob() = default;

bool TfrmLob::ShowWindow(QWidget *owner, TkxField *field, QByteArray &value, bool readOnly, bool *setNull)
{
    QByteArray read;
    try {
        // A NULL field is edited as an empty value.
        read = field->IsNull() ? QByteArray() : field->AsBytes();
    } catch (...) {
        AppMessageBox(QStringLiteral("LOB情報を取得出来ませんでした。\r\nデータを再取得して下さい。"), MB_ICONEXCLAMATION);
        Abort();
    }
    TfrmLob dialog(owner, read, readOnly || field->ReadOnly());
    const int result = ExecModal(dialog);
    // A maximized or minimized window's size is not stored, as it would become the normal size at
    // the next opening. The size is kept after Cancel as well.
    if (dialog.windowState() == Qt::WindowNoState) {
        TkxWindowLayout saved;
        saved.Width = dialog.width();
        saved.Height = dialog.height();
        saved.Write(kLayoutKind);
    }
    // On Cancel neither value nor setNull is touched, so the caller's variables keep what they
    // held.
    if (result != QDialog::Accepted)
        return false;
    value = dialog.Value();
    if (setNull)
        *setNull = dialog.NullRequested();
    return true;
}

QString TfrmLob::GetImageKind(const QByteArray &value)
{
    if (value.isEmpty())
        return QStringLiteral("UNKNOWN");
    QBuffer buffer;
    buffer.setData(value);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    // A recognised header is not enough: the picture must decode as well. Bytes that start like a
    // PNG but are cut short so that no image results count as UNKNOWN and are shown as data.
    if (format.isEmpty() || reader.read().isNull())
        return QStringLiteral("UNKNOWN");
    if (format == "bmp" || format == "dib")
        return QStringLiteral("BMP");
    if (format == "png")
        return QStringLiteral("PNG");
    if (format == "jpg" || format == "jpeg")
        return QStringLiteral("JPG");
    if (format == "gif")
        return QStringLiteral("GIF");
    if (format == "tif" || format == "tiff")
        return QStringLiteral("TIF");
    if (format == "wdp" || format == "hdp" || format == "jxr")
        return QStringLiteral("WMPHOTO");
    return QStringLiteral("OTHER");
}

QString TfrmLob::HexDump(const QByteArray &value)
{
    QString out;
    // Reserves at least what the loop writes. For 17 bytes that is 17 * 3 + 1 * 2 = 53 characters,
    // while the dump takes 47 for the full line, 1 for the line feed and 2 for the last byte, 50
    // in all.
    out.reserve(value.size() * 3 + value.size() / 16 * 2);
    for (qsizetype i = 0; i < value.size(); i += 16) {
        if (i > 0)
            out += QLatin1Char('\n');
        const QByteArray line = value.mid(i, 16);
        out += QString::fromLatin1(line.toHex(' ')).toUpper();
    }
    return out;
}

// Tries the encodings from strict to loose and returns the first that fits. The bytes 00 41 decode
// as UTF-8 and as the ANSI code page only with a NUL and are refused there; their even length then
// lets UTF-16 BE give "A". An empty value leaves at the first test with empty text.
QString TfrmLob::DecodeText(const QByteArray &value)
{
    QString text;
    if (strictDecode(QStringConverter::Utf8, value, &text) && (value.isEmpty() || visible(text)))
        return text;
    const QString ansi = TkxEncoding(TkxEncodingKind::Ansi).decode(value);
    // Encoding the text again must give the same bytes, which catches a code page decoder that
    // replaces or merges characters without reporting an error.
    if (!ansi.contains(QChar::ReplacementCharacter) && !ansi.contains(QChar(0))
        && TkxEncoding(TkxEncodingKind::Ansi).encode(ansi) == value && visible(ansi))
        return ansi;
    if (value.size() % 2 == 0 && strictDecode(QStringConverter::Utf16BE, value, &text) && visible(text))
        return text;
    bool ascii = true;
    for (char c : value)
        if (uchar(c) > 0x7F || c == 0)
            ascii = false;
    if (ascii) {
        text = QString::fromLatin1(value);
        if (visible(text))
            return text;
    }
    if (value.size() % 2 == 0 && strictDecode(QStringConverter::Utf16LE, value, &text) && visible(text))
        return text;
    // Reached when no attempt gave visible text. A single 0x20, for instance, comes back as that
    // blank, and invalid bytes become replacement characters.
    return QString::fromUtf8(value);
}

// Selects the page that suits the value. An image gets the image page and hides the text page;
// other bytes open as a dump with the text page still on offer; an empty value opens the text
// page, ready for typing.
void TfrmLob::ChoosePages()
{
    const bool image = GetImageKind(FStream) != QLatin1String("UNKNOWN");
    QTabWidget *pages = ui->pagData;
    // Hiding a tab or changing the current one would emit currentChanged and fill the page here,
    // and the caller's ShowActivePage would then fill it again, repeating the question about large
    // values.
    const QSignalBlocker block(pages);
    pages->setTabVisible(pages->indexOf(ui->tabImage), image);
    pages->setTabVisible(pages->indexOf(ui->tabText), !image);
    if (image)
        pages->setCurrentWidget(ui->tabImage);
    else if (!FStream.isEmpty())
        pages->setCurrentWidget(ui->tabBinary);
    else
        pages->setCurrentWidget(ui->tabText);
}

void TfrmLob::ShowActivePage()
{
    LobWaitCursor cursor;
    QWidget *page = ui->pagData->currentWidget();
    // Drops are taken only on the image page of an editable value; dragEnterEvent relies on this
    // flag.
    setAcceptDrops(page == ui->tabImage && ui->btnLoadFromFile->isEnabled());
    if (page == ui->tabText) {
        // The decoded text is kept as the reference btnOkClick compares with to detect an edit.
        m_loadedText = DecodeText(FStream);
        ui->txtData->Lines()->SetTextStr(m_loadedText);
        m_textLoaded = true;
    } else if (page == ui->tabBinary) {
        // The dump takes about three characters per byte, so from 5000 bytes on the user is asked
        // first, with No as the default. 4999 bytes are shown without asking.
        if (FStream.size() >= 5000
            && AppMessageBox(QStringLiteral("5000バイト以上ありますが表示しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
                   != IDYES)
            return;
        ui->txtBinary->Lines()->SetTextStr(HexDump(FStream));
    } else if (page == ui->tabImage) {
        if (!FStream.isEmpty()) {
            QImage image;
            if (image.loadFromData(FStream)) {
                // Kept beside the pixmap as the source for btnClipCopyClick.
                L_wImage = image;
                ui->ImgBytes->setPixmap(QPixmap::fromImage(image));
                ui->ImgBytes->resize(image.size());
            }
        }
    }
}

void TfrmLob::pagDataChange()
{
    ShowActivePage();
}

// Comparing before storing keeps the original bytes of an untouched value. DecodeText may have
// read them in another encoding, and writing the text back as UTF-8 would change them.
void TfrmLob::btnOkClick()
{
    // The text page's text becomes the value only when it was edited.
    if (ui->pagData->currentWidget() == ui->tabText && m_textLoaded
        && ui->txtData->Lines()->GetTextStr() != m_loadedText)
        FStream = ui->txtData->Lines()->GetTextStr().toUtf8();
    done(QDialog::Accepted);
}

void TfrmLob::btnDataDeleteClick()
{
    if (AppMessageBox(QStringLiteral("列値に null をセットしますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The bytes are emptied and the flag is set together, so Value and NullRequested agree once
    // the dialog closes.
    FStream.clear();
    m_null = true;
    done(QDialog::Accepted);
}

void TfrmLob::btnLoadFromFileClick()
{
    if (const std::optional<QString> file = askFile(TkxFileRequest::Open))
        LoadFromFile(*file);
}

void TfrmLob::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("ファイル %1 を開けません。%2").arg(fileName, f.errorString()));
    // The content goes into a local first: a failed read throws before FStream changes, and the
    // dialog keeps its old value.
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("ファイル %1 を読めません。%2").arg(fileName, f.errorString()));
    FStream = data;
    m_null = false;
    AppMessageBox(QStringLiteral("ファイルからデータを読込みました。"), MB_ICONINFORMATION);
    // The text control may still show the previous value. Clearing the flag keeps btnOkClick from
    // storing that text over the new bytes until the text page has been filled again.
    m_textLoaded = false;
    ChoosePages();
    ShowActivePage();
}

void TfrmLob::btnSaveToFileClick()
{
    if (const std::optional<QString> file = askFile(TkxFileRequest::Save))
        SaveToFile(*file);
}

void TfrmLob::SaveToFile(QString fileName)
{
    // A name typed without an extension gets one from the image kind: "photo" holding a PNG
    // becomes "photo.png". A value that is no image keeps the name as typed.
    if (QFileInfo(fileName).suffix().isEmpty()) {
        const QString kind = GetImageKind(FStream).toLower();
        if (kind != QLatin1String("unknown"))
            fileName += QLatin1Char('.') + kind;
    }
    // The callback holds its own copy of fileName, because the parameter ends with this call.
    SaveFileInBackground(this, {fileName, FStream, {}}, [fileName](const TkxFileSaved &saved) {
        if (!saved.Saved)
            throw Exception(QStringLiteral("ファイル %1 に書き込めません。%2").arg(fileName, saved.Error));
        AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
    });
}

void TfrmLob::btnClipCopyClick()
{
    // Without a decoded image the clipboard keeps its content.
    if (!L_wImage.isNull())
        QApplication::clipboard()->setImage(L_wImage);
}

void TfrmLob::DropFiles(const QStringList &files)
{
    // An empty list is refused here too, which happens when only links that are not local files
    // were dropped.
    if (files.size() != 1) {
        AppMessageBox(QStringLiteral("ドロップするファイルは１個にしてください。"), MB_ICONSTOP);
        return;
    }
    LoadFromFile(files.first());
}

void TfrmLob::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmLob::dropEvent(QDropEvent *event)
{
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    event->acceptProposedAction();
    // An event handler has no guarded wrapper like the button slots, so errors from reading the
    // file are caught and shown here.
    RunShowingErrors([&] { DropFiles(files); });
}
