// TfrmCSVSQL: the dialog "CSV出力" that asks for the file and the format of a
// result's CSV output. It starts from the options and, on 開始, stores every
// choice back into them (the encoding is the program-wide text-file
// encoding), so each output starts from the previous choices.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmCSVSQL;
}

class TfrmCSVSQL : public QDialog
{
    Q_OBJECT

public:
    // Shows the dialog with `fileName` proposed; the refresh box is enabled
    // only while the result is open. On 開始 returns true with the chosen file
    // and refresh choice (the rest is in the options).
    static bool ShowWindow(QWidget *owner, QString &fileName, bool queryOpen, bool &refresh);

    explicit TfrmCSVSQL(QWidget *parent = nullptr);
    ~TfrmCSVSQL() override;

    void btnSaveFileClick();
    void btnOkClick();

    QString FileName() const;
    void SetFileName(const QString &fileName);
    bool Refresh() const;

protected:
    bool event(QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmCSVSQL> ui;
};
