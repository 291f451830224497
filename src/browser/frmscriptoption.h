// The options of DDL script output (ScriptOption). Opened by the script
// commands of the connection window's lists, bound to that window, to choose
// where the scripts go before they are written; opened from the tools menu,
// without a connection, only to edit the options.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QButtonGroup;
class TkxLoadState;
class IKxConnectionWindow;
class TfrmObject;
namespace Ui {
class TfrmScriptOption;
}

// The script-name table editor of a connection window; the window that edits
// the table installs it. It may change ScriptOption.NameTable.
using TNameTableEditor = std::function<void(IKxConnectionWindow &owner)>;
void SetNameTableEditor(TNameTableEditor editor);

class TfrmScriptOption : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmScriptOption(QWidget *parent, TfrmObject *ownerForm);
    ~TfrmScriptOption() override;

    // Script output for the connection window: true when the user started,
    // with the output folder (or file) and the script-name table.
    static bool ShowWindow(IKxConnectionWindow *AOwner, QString &ScriptPath, QString &NameTable);
    // The options alone.
    static bool ShowWindow();

    // Handlers (public for tests).
    void chkOneScriptClick();
    void chkInsertClick();
    void chkGrantClick();
    void cmbNameTableChange();
    void cmbNameTableDropDown();
    void btnNameTableClick();
    void btnDialogClick();
    // Starts the test of the script-name table; the dialog is accepted once
    // the table has answered.
    void btnOkClick();
    // The OK check is running: a second OK is refused.
    bool Checking() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmScriptOption> ui;
    // The bound connection window (none in the options entry).
    QPointer<TfrmObject> OwnerForm;

    void LoadOptions();
    void StoreOptions();
    QString NameTableValue() const;
    void SetNameTableValue(const QString &value);
    void finishOk();

    QButtonGroup *FOwner = nullptr;
    QButtonGroup *FInsert = nullptr;
    QButtonGroup *FGrant = nullptr;
    TkxLoadState *m_load = nullptr;
    quint64 m_check = 0; // the OK check's load
};
