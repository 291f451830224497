// The small dialog "文字列の編集" in which one longer text value (a column
// comment, a cell value, a command text) is edited in a full SQL memo; it can
// also set the value to NULL and, for JSON values, lay the text out.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmMemo;
}

class TfrmMemo : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmMemo(QWidget *parent = nullptr);
    ~TfrmMemo() override;

    // Shows the text; on OK (result 1) AComment and io_bNull receive the
    // edited text and the NULL box. With i_bReadOnly the dialog can only be
    // cancelled; memoJsonMode (the value of a JSON column) offers the layout
    // button. Returns the modal result (1 OK, 2 Cancel).
    static int ShowWindow(QString &AComment, bool &io_bNull, bool i_bNullShow, bool i_bReadOnly,
                          bool memoJsonMode = false);

    void txtCommentChange();
    void btnJsonShapingClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmMemo> ui;
};
