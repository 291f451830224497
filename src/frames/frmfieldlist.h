// TfrmFieldList: the modal column picker "項目一覧". The caller hands it the
// columns chosen so far (plain or quoted names); when the user confirms a
// non-empty choice, the list is replaced by the chosen columns, plain and in
// the chosen order. The columns are read before it opens, without a local
// wait. Used for the columns of an update trigger and for the
// columns the data pages show.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QListWidget;
class IKxConnectionWindow;
namespace Ui {
class TfrmFieldList;
}

class TfrmFieldList : public QDialog
{
    Q_OBJECT

public:
    // Reads the table's columns on the owner's session without a local wait
    // (the caller shows the busy look, Escape there ends the read and no
    // picker opens), then shows the picker; `closed` gets the list once it
    // has closed. Nothing runs once the caller is gone.
    static void ShowWindow(IKxConnectionWindow *owner, QWidget *caller, const QString &schema, const QString &tableName,
                           const QStringList &fieldList, std::function<void(const QStringList &)> closed);

    // The column query (:SCHEMA, :TBLNAME); materialized views from 9.3.
    static QString FieldSQL(int serverVersion);

    explicit TfrmFieldList(QWidget *parent = nullptr);
    ~TfrmFieldList() override;

    // Moving columns between the lists.
    void btnInsAllClick();
    void btnInsClick();
    void btnDelClick();
    void btnDelAllClick();

    QStringList Chosen() const;

private:
    // The picker over the columns read; fieldList as described above.
    static void pick(IKxConnectionWindow *owner, const QString &schema, const QString &tableName, const QStringList &columns,
                     QStringList &fieldList);
    static void moveSelected(QListWidget *from, QListWidget *to);
    static void moveAll(QListWidget *from, QListWidget *to);
    void loadLayout();
    void saveLayout();

    std::unique_ptr<Ui::TfrmFieldList> ui;
};
