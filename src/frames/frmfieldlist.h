// TfrmFieldList: the modal column picker "項目一覧". The caller hands it the
// columns chosen so far (plain or quoted names); when the user confirms a
// non-empty choice, the list is replaced by the chosen columns, plain and in
// the chosen order. Used for the columns of an update trigger and for the
// columns the data pages show.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QListWidget;
class TfrmObject;
namespace Ui {
class TfrmFieldList;
}

class TfrmFieldList : public QDialog
{
    Q_OBJECT

public:
    static void ShowWindow(TfrmObject *owner, const QString &schema, const QString &tableName,
                           QStringList &fieldList);

    // The column query (:SCHEMA, :TBLNAME); materialized views from 9.3.
    static QString FieldSQL(int serverVersion);

    explicit TfrmFieldList(QWidget *parent = nullptr);
    ~TfrmFieldList() override;

    // Moving columns between the lists.
    void btnInsAllClick();
    void btnInsClick();
    void btnDelClick();
    void btnDelAllClick();

    QListWidget *lstSelect() const;
    QListWidget *lstAll() const;
    QStringList Chosen() const;

private:
    static void moveSelected(QListWidget *from, QListWidget *to);
    static void moveAll(QListWidget *from, QListWidget *to);
    void loadLayout();
    void saveLayout();

    std::unique_ptr<Ui::TfrmFieldList> ui;
};
