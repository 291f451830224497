// TfrmLob "値の入力": the modal editor of a byte or large value of the data
// grid frame. It shows the value as text, as an image or as a hexadecimal
// dump, replaces it from a file (also one dropped on the window), saves it to
// a file, copies an image to the clipboard or sets the value to NULL, and
// hands the new value back to the caller.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QStringList>
#include <memory>

class TkxField;

namespace Ui {
class TfrmLob;
}

class TfrmLob : public QDialog
{
    Q_OBJECT

public:
    TfrmLob(QWidget *owner, const QByteArray &value, bool readOnly);
    ~TfrmLob() override;

    // Reads the field's value into `value` and shows the editor. True when it
    // closed with OK: `value` then holds the new value, and `setNull` tells
    // that "内容を削除" asked for NULL. A value that cannot be read shows a
    // message and ends with EAbort.
    static bool ShowWindow(QWidget *owner, TkxField *field, QByteArray &value, bool readOnly, bool *setNull = nullptr);

    // "BMP", "PNG", "JPG", "GIF", "TIF", "WMPHOTO", "OTHER" for a value that
    // decodes as an image, "UNKNOWN" otherwise (also for an empty value).
    static QString GetImageKind(const QByteArray &value);
    // One line per 16 bytes, two upper-case digits per byte, separated by blanks.
    static QString HexDump(const QByteArray &value);
    // The value as text: the first strict decoding (no invalid sequence, no
    // NUL) that gives visible text, in the order UTF-8, CP932, UTF-16 BE,
    // ASCII, UTF-16 LE; UTF-8 with replacement characters when none does.
    static QString DecodeText(const QByteArray &value);

    const QByteArray &Value() const { return FStream; }
    bool NullRequested() const { return m_null; }

    // Handlers.
    void btnOkClick();
    void btnDataDeleteClick();
    void btnLoadFromFileClick();
    void btnSaveToFileClick();
    void btnClipCopyClick();
    void pagDataChange();
    // Files dropped on the window.
    void DropFiles(const QStringList &files);
    // Replaces the value by a file's content, as the load buttons do after
    // their dialog.
    void LoadFromFile(const QString &fileName);
    void SaveToFile(QString fileName);
    void ChoosePages();
    void ShowActivePage();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmLob> ui;
    QByteArray FStream;
    QImage L_wImage;
    QString m_loadedText;
    bool m_textLoaded = false;
    bool m_null = false;
    bool m_readOnly = false;
};
