// The word of the connection window's search of object scripts, its scope and
// whether case matters. The search itself belongs to the connection window.
#pragma once

#include <QDialog>

#include <memory>

class QButtonGroup;
namespace Ui {
class TfrmGrep;
}

class TfrmGrep : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmGrep(QWidget *parent = nullptr);
    ~TfrmGrep() override;

    // True when the user started; then GrepWord is the word as typed, or
    // upper-cased (full-width letters included) when case does not matter,
    // Mode the scope (0 selected, 1 listed, 2 schema and type listed anew,
    // 3 all objects) and CharCase the box. Unchanged on false.
    static bool ShowWindow(QString &GrepWord, int &Mode, bool &CharCase);

    void btnOkClick();
    void btnCancelClick();

protected:
    bool event(QEvent *e) override;

private:
    std::unique_ptr<Ui::TfrmGrep> ui;
    QButtonGroup *FMode = nullptr;
};
