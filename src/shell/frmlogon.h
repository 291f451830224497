// TfrmLogon: the logon dialog "ログオン". Collects the connection values, keeps
// the list of saved connection profiles and, on OK, creates the connection
// window, which connects.
#pragma once

#include "shell/logonprofiles.h"

#include "platform/rtl/colors.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QTreeWidget;
class QTreeWidgetItem;
namespace Ui {
class TfrmLogon;
}
class TfrmObject;

class TfrmLogon : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLogon(QWidget *owner);
    ~TfrmLogon() override;

    // Shows the dialog (unless AutoPass) and begins the logon, which goes on
    // without a local wait: the dialog stays up, busy and inert, until the
    // connection window is in place, and its cancel (or Escape) abandons the
    // logon; other windows stay usable meanwhile. A failed logon shows the
    // error and opens the dialog again with the values used. Ended (when
    // given) is told once whether a connection window was created.
    static void ShowWindow(const QString &Host, const QString &Port, const QString &DBName,
                           const QString &Schema, const QString &UserID, const QString &Password,
                           bool AutoPass, std::function<void(bool Created)> Ended = {});

    // The steps of ShowWindow, one by one.
    void FillFields(const QString &Host, const QString &Port, const QString &DBName,
                    const QString &Schema, const QString &UserID, const QString &Password);
    void FillFromLastUsed();
    void LoadProfileList();
    void LoadWindowSize();
    void SaveWindowSize();
    // Begins the logon with the fields (ShowWindow after the dialog).
    void Logon(std::function<void(bool Created)> Ended);
    // A logon begun here has not ended yet.
    bool LoggingOn() const { return !m_logon.isNull(); }
    void SaveProfiles(bool writeLastUsed, bool saveProfile);

    // The command handlers.
    void actOkExecute();
    void actUpExecute();
    void actDownExecute();
    void actDelExecute();
    // Profiles of other versions of the program, chosen in their own dialog.
    void actImportExecute();
    void UpdateActions();
    void SelectProfileRow(int row);

    TLogonFields Fields() const;
    QList<TLogonProfile> Profiles() const;
    TLogonProfile RowProfile(int row) const;
    int CurrentRow() const;

    // The password that reaches the connection: the field, or libpq's own
    // source (PGPASSWORD) when the field is empty.
    QString EffectivePassword() const;
    bool PasswordAvailable() const;

public slots:
    // Cancel and Escape: while logging on, the logon is abandoned.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the dialog of a failed logon held besides its connection values:
    // the dialog that opens again shows it as it was, over what a matching
    // profile would fill in.
    struct TTypedExtras
    {
        QString Password;
        QString Comment;
        TColor Color;
        bool Save;
    };
    static void showWindow(const QString &Host, const QString &Port, const QString &DBName,
                           const QString &Schema, const QString &UserID, const QString &Password,
                           bool AutoPass, std::function<void(bool Created)> Ended,
                           const std::optional<TTypedExtras> &typed);

    void SetActionImages();
    static void sizeHeaderInItsOwnFont(QTreeWidget *tree);
    void SetRow(QTreeWidgetItem *item, const TLogonProfile &profile);
    void RebuildSwatches();
    void ApplyMatchingProfiles();
    void TrimFields();

    // The dialog while its logon runs: shown without holding other windows,
    // its fields and commands off but for the cancel.
    void showLoggingOn(bool on);

    std::unique_ptr<Ui::TfrmLogon> m_ui;
    QPointer<TfrmObject> m_logon;
};
