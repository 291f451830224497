// TfrmSQLLog: the modal list "SQL 一覧" of the SQL history. Each row shows an
// entry file's date and its first lines; the user previews, finds, deletes
// and reorders entries (in SQLLogList only; the files stay) and picks one.
#pragma once

#include <QDialog>

#include <memory>

class TkxForm;
namespace Ui {
class TfrmSQLLog;
}

class TfrmSQLLog : public QDialog
{
    Q_OBJECT

public:
    // Shows the list over owner; the index in SQLLogList of the chosen entry,
    // or -1 when none was chosen.
    static int ShowWindow(TkxForm *owner);

    explicit TfrmSQLLog(QWidget *parent = nullptr);
    ~TfrmSQLLog() override;

    // Fills one row per entry of SQLLogList.
    void LoadList();
    // The row text of an entry file: date and time, four blanks, its first
    // five lines joined by blanks; empty when the file cannot be read.
    static QString EntryText(const QString &fileName);

    void lstSQLClick();
    void btnSelectClick();
    void btnExitClick();
    void btnDelClick();
    void btnUpClick();
    void btnDownClick();
    void btnFindClick();
    void txtFindEnter();
    // The list's item index when the dialog closed (-1 unless Select closed it).
    int ChosenIndex() const { return m_chosen; }

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveEntry(int from, int to);
    // The row of the one selected entry; -1 when none is, or (told) when
    // several are.
    int rowToMove() const;
    // A row whose text held the find text shows blue.
    void markFound(int row, bool found);
    void loadLayout();
    void saveLayout();

    std::unique_ptr<Ui::TfrmSQLLog> ui;
    bool FIsSelect = false;
    int m_chosen = -1;
};
