// TfrmNameTable: the modal window in which the user names the script-name
// table of a database (the table script output reads file names from),
// creates it when it is missing, fills it with a row per object and edits
// its rows in the data grid frame. The choice is remembered per database in
// ScriptOption.NameTable after a successful registration.
#pragma once

#include "browser/kxforms.h"

#include <functional>
#include <memory>

class QComboBox;
class QMenu;
class TfraData;
class TkxComboBox;
class TfrmObject;
namespace Ui {
class TfrmNameTable;
}

class TfrmNameTable : public TkxForm
{
    Q_OBJECT

public:
    // What the last Reload found.
    enum class TReloadResult { Default, None, Select, Layout };

    static constexpr int HelpContext = 50300;

    // Opens the window on the connection of AOwner and returns once it has
    // been closed.
    static void ShowWindow(TfrmObject *AOwner);
    // Runs with the shown window in place of the user (tests); the window
    // is closed when it returns.
    static void SetShowHook(std::function<void(TfrmNameTable &)> hook);

    explicit TfrmNameTable(TfrmObject *AOwner);
    ~TfrmNameTable() override;

    void Reload() override;
    void DBChange() override;
    TReloadResult ReloadResult() const { return m_result; }

    void btnCommitClick();
    void mnuInstDataClick();
    void cmbDBNameSelect();

    QComboBox *cmbDBName = nullptr;
    TkxComboBox *cmbSchema = nullptr;
    TkxComboBox *cmbName = nullptr;
    TfraData *fraData = nullptr;
    QAction *mnuInstData = nullptr;

protected:
    bool CanClose() override;

private:
    void fillSelector();
    void updateCaption();
    QString schemaText() const;
    QString nameText() const;
    // The database the remembered entry belongs to.
    QString databaseKey() const;

    std::unique_ptr<Ui::TfrmNameTable> ui;
    QMenu *popDataGenerate = nullptr;
    TReloadResult m_result = TReloadResult::Default;
    // The table whose rows the frame reads.
    QString m_shownSchema;
    QString m_shownName;
};
