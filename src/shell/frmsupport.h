// TfrmSupport: the window "サポート情報" with the facts a support desk asks
// for, which the user saves to a file, copies or prints.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmSupport;
}

class TfrmSupport : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSupport(QWidget *parent);
    ~TfrmSupport() override;

    // Collects the text, shows the window modally; its result.
    static int ShowWindow();

    void SetText(const QStringList &lines);
    void actSaveFileExecute();
    void actCopyExecute();
    void actPrintExecute();

private:
    std::unique_ptr<Ui::TfrmSupport> ui;
};
