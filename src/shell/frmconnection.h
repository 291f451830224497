// TfrmConnection: "接続先リスト取込", the profiles of other versions of the
// program, of which the user imports a selection into this version's list.
#pragma once

#include "shell/profileimport.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmConnection;
}

class TfrmConnection : public QDialog
{
    Q_OBJECT

public:
    TfrmConnection(QWidget *parent, const QList<TLogonProfile> &existing);
    ~TfrmConnection() override;

    // True when the user imported. Without importable profiles it says so and
    // returns false without showing the dialog.
    static bool ShowWindow(const QList<TLogonProfile> &existing);

    // Fills the list; false when no profile was found.
    bool FillList();
    void actImportExecute();
    void UpdateActions();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    std::unique_ptr<Ui::TfrmConnection> ui;

    void LoadLayout();
    void SaveLayout();

    QList<TLogonProfile> m_existing;
    // The rows' profiles, passwords included; the list shows none of them.
    QList<TVersionProfile> m_profiles;
};
