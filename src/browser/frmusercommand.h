// TfrmUserCommand: the editor of the user-defined commands "ユーザー定義コマンド".
// One command file per entry of the list (core/usercommands.h); the fields
// show the selected command. Closing it rebuilds the main window's command
// menu and every connection window's copy.
#pragma once

#include <QDialog>

#include <memory>

struct TUserCommand;
namespace Ui {
class TfrmUserCommand;
}

class TfrmUserCommand : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmUserCommand(QWidget *parent = nullptr);
    ~TfrmUserCommand() override;

    // Opens the editor modally over the main window; afterwards, also after an
    // error, the command menus are rebuilt from the files.
    static void ShowWindow();

    // The list from the folder: sorted, the first entry selected and shown.
    void LoadCommandList();
    // By name ignoring case, then an exchange pass by number (equal numbers
    // lose their name order); the selected entry stays selected.
    void SortCommandList();
    // The fields from the selected entry's file, unmodified afterwards.
    void ShowCommand();
    // Checks and writes the fields as the command of the name typed; ends
    // with a silent abort after telling the user why it did not.
    void SaveCommand();

    // The commands (public for tests).
    void actSaveExecute();
    void actAddExecute();
    void actDeleteExecute();
    void actRefreshExecute();
    void lstCommandClick();
    // Enabled states of the commands.
    void UpdateActions();

    // The entry whose command the fields show (-1: none).
    int FBIndex = -1;
    // A field was changed since the command was shown or saved.
    bool FModified = false;

    // The shortcut of the hot-key control as the file's 16-bit code.
    int ShortcutCode() const;

    void done(int result) override;

private:
    std::unique_ptr<Ui::TfrmUserCommand> ui;

    void SetModified();
    TUserCommand FieldsCommand() const;
    // Asks whether to save the changes: true when the caller may go on.
    bool AskSaveChanges();
    void SelectRow(int row);

    bool FShowing = false;
};
