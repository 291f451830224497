// TfrmXlsSQL: the dialog "EXCEL出力(SQL結果)" that asks where a result's
// workbook goes: the file, the sheet, a template workbook, the start cell,
// the direction and the titles. It starts from the options and, on 開始,
// stores its choices back into them.
#pragma once

#include "core/kxdialogpresenter.h"

#include <QDialog>
#include <memory>

class QLineEdit;

namespace Ui {
class TfrmXlsSQL;
}

class TfrmXlsSQL : public QDialog
{
    Q_OBJECT

public:
    // What the dialog returns on 開始 (direction, titles and refresh are in
    // the options).
    struct TChoice
    {
        QString fileName;
        QString sheetName;
        QString formFile;
        int column = 0; // from 0 (A)
        int row = 0;    // from 0
    };
    static bool ShowWindow(QWidget *owner, const QString &proposal, bool queryOpen, TChoice &choice);

    explicit TfrmXlsSQL(QWidget *parent = nullptr);
    ~TfrmXlsSQL() override;

    void btnSaveFileClick();
    void btnFormFileClick();
    void btnOkClick();

    TChoice Choice() const;
    void SetFileName(const QString &fileName);

    // The file filter of workbook dialogs: the program's Excel filter and
    // "all files".
    static QString FileFilter();

protected:
    bool event(QEvent *event) override;

private:
    // Asks for a file from the box's text, its trailing separator dropped
    // first (the box keeps the trimmed text); false when cancelled.
    bool promptForFile(QLineEdit *field, TkxFileRequest::Mode mode, QString &fileName);

    std::unique_ptr<Ui::TfrmXlsSQL> ui;
};
