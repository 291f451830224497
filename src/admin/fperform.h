// TfrmPerform: the server's cumulative statistics of one connection's
// database (the database row as named items with descriptions, the user
// tables and indexes as grids with a find filter), workbook output of a tab,
// and snapshots of the database row saved to files and shown beside the
// current values, as values or as increments.
#pragma once

#include "admin/adminform.h"

#include <QDateTime>
#include <functional>
#include <memory>

class TkxListView;
class TkxQuery;
struct TkxListItem;
namespace Ui { class TfrmPerform; }

class TfrmPerform : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmPerform(IKxConnectionWindow *owner);
    ~TfrmPerform() override;
    static const TAdminKind &AdminKind();

    void Reload() override;
    // Saves a snapshot of the database tab (AutoSave: without questions).
    void SaveExecute(bool AutoSave);
    void actDeleteExecute();
    void actExcelExecute();
    // Writes the active tab's list to a workbook on a thread of its own,
    // the window off meanwhile; `written` gets the name saved, or the error
    // is shown. Closing the window abandons the write.
    void WriteWorkbook(const QString &fileName, std::function<void(const QString &written)> written);
    TkxListView *ActiveList() const;
    // The folder of the snapshot files.
    static QString StatFolder();
    QString FileNameToDate(const QString &fileName) const;

    // The clock of the snapshot names.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Asks which snapshots to delete: the date texts shown, the choices
    // returned; false when the user closed without deleting.
    std::function<bool(QWidget *owner, const QStringList &dates, QList<bool> &marked)> ChooseSnapshots;


protected:
    bool CanClose() override;

private:
    QString database() const;
    void showDbStat();
    void showTableStat(kxadmin::TStatTab tab);
    kxadmin::TStatTab activeTab() const;
    void fillDbStat(const QStringList &items, const QStringList &values);
    // The snapshot columns of the database tab: the newest snapshot files,
    // as many as asked for, newest first; their columns added after the
    // current value. The files shown.
    QStringList SetLogColumns(int valueWidth);
    // Appends each snapshot's values, placed on the items, to the columns.
    void SetLogValues(QList<QStringList> &columns, const QStringList &items, const QStringList &files) const;
    // With 増分値表示 checked, each column but the last becomes its increment.
    void SetIncValues(QList<QStringList> &columns) const;
    // The row's mark: shown for an item that has a description.
    static void ShowMark(TkxListItem &row, const QString &item);
    void fillSlice(TkxListView *list, int record, quint64 generation);
    // The table tab's fill has ended (done, stopped or failed).
    void finishFill(TkxListView *list);

    std::unique_ptr<Ui::TfrmPerform> ui;
    QList<TkxListView *> m_lists;
    TkxQuery *qryStat = nullptr;
    bool m_saveRequested = false;
    bool m_saveMessage = true;
};
