// The dialog that asks for the schema and name of a new table inheriting from
// the table selected on the inheritance page.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrmInheritTable;
}

class TfrmInheritTable : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmInheritTable(QWidget *parent = nullptr);
    ~TfrmInheritTable() override;

    // Offers the schemas with the proposals filled in; true on OK, with the
    // schema and name as entered. OK stays disabled while either is empty.
    static bool Execute(QWidget *parent, const QStringList &schemas, QString &schema, QString &name);


private:
    void UpdateButtons();

    std::unique_ptr<Ui::TfrmInheritTable> ui;
};
