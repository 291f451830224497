// TfrmNameTable: the modal window in which the user names the script-name
// table of a database (the table script output reads file names from),
// creates it when it is missing, fills it with a row per object and edits
// its rows in the data grid frame. The choice is remembered per database in
// ScriptOption.NameTable after a successful registration.
#pragma once

#include "browser/kxforms.h"

#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>

class QMenu;
class TkxLoadState;
class TfraData;
class IKxConnectionWindow;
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
    static void ShowWindow(IKxConnectionWindow *AOwner);

    explicit TfrmNameTable(IKxConnectionWindow *AOwner);
    ~TfrmNameTable() override;

    // Reads whether the table exists and then its rows, without a local
    // wait; ReloadResult tells what it found once Loading() ends.
    void Reload() override;
    void DBChange() override;
    TReloadResult ReloadResult() const { return m_result; }
    // A read or a command of the window is running.
    bool Loading() const;

    void btnCommitClick();
    void mnuInstDataClick();
    void cmbDBNameSelect();

protected:
    bool CanClose() override;

private:
    // `ended` gets the read's failure: null when the rows are shown or the
    // table is missing, EAbort when the user stopped it.
    using TEnded = std::function<void(std::exception_ptr)>;
    void reload(TEnded ended);
    static TReloadResult rowsFailure(std::exception_ptr error);
    // Runs a statement that changes data, then `then` (a failure is shown
    // and ends there).
    void command(const QString &sql, const QVariantList &values, std::function<void()> then);
    // Offers the initial data; `then` runs after it was registered and
    // read again, or at once when the user declines.
    void offerInitialData(std::function<void()> then);
    void fillSelector();
    void updateCaption();
    QString schemaText() const;
    QString nameText() const;
    // The database the remembered entry belongs to.
    QString databaseKey() const;

    std::unique_ptr<Ui::TfrmNameTable> ui;
    // The table's data, a frame made in code on the data panel.
    TfraData *fraData = nullptr;
    QMenu *popDataGenerate = nullptr;
    TkxLoadState *m_load = nullptr;
    TReloadResult m_result = TReloadResult::Default;
    // The table whose rows the frame reads.
    QString m_shownSchema;
    QString m_shownName;
};
