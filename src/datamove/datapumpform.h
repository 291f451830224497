// TkxDataPumpForm: the frame of the data pump export and import windows. The
// program reads its settings, the logon included, from a parameter file that
// only the user can read, in the user's private runtime folder, and that is
// removed when the program has ended; it
// runs in the foreground with its output in the log, or in the background as
// a child the window watches. The directory objects come from the server's
// dictionary, which a server without it refuses.
#pragma once

#include "core/tooloptions.h"
#include "datamove/clientform.h"
#include "datamove/datapump.h"

#include <QPointer>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProcess;

class TkxDataPumpForm : public TkxClientForm
{
    Q_OBJECT

public:
    ~TkxDataPumpForm() override;
    // Only the Advanced Server variant has the dictionary and the programs:
    // on another server the function (its menu name) is refused with a
    // message saying so, in a silent abort, before anything is read.
    static void RefuseOtherServers(const TAdminKind &kind, IKxConnectionWindow *owner, const QString &function);

signals:
    // A background run has ended (or could not start).
    void BackgroundEnded();

protected:
    // What differs between export and import: the program's name, the
    // parameter file's name and the words of the result messages.
    struct TDataPumpTexts
    {
        QString programName; // "expdp"
        QString parameterFile; // "EXPDP.PRM"
        QString verb; // "エクスポート"
    };

    TkxDataPumpForm(IKxConnectionWindow *owner, const TAdminKind &kind, const TDataPumpTexts &texts);

    // Reads the directory objects, then runs next with them; a failing read
    // is shown and next does not run.
    void ReadDirectories(std::function<void(const QStringList &)> next);
    // The folder of a directory object, or empty; failures are silent.
    void ReadDirectoryPath(const QString &directory, std::function<void(const QString &)> next);
    // Fills a directory list: the first entry, or the first holding stored.
    static void FillDirectories(QComboBox *combo, const QStringList &names, const QString &stored);
    // The logon: the typed user and password, else the connection's own.
    QString ConnectText(const QString &user, const QString &password) const;
    // Writes the parameter file (the logon line first) and runs the program
    // of the option page, in the background when its box says so, with the
    // typed user and password or the connection's own. A value that would add
    // parameters is refused with a warning naming its field; false then and
    // when the file cannot be written.
    bool RunDataPump(const kxdatamove::TDataPumpParameters &parameters);
    // The stored options of a run: without the log file when no log is kept.
    template <class TOption> TOption RunOptions(TOption option) const
    {
        if (!LogKept())
            option.LogFile.clear();
        return option;
    }
    // Runs the program for a helper file (the dump's SQL file); done gets
    // the result, with started false when it could not start.
    void RunDataPumpHelper(const QString &program, const QStringList &lines, TRunDone done);
    // Takes the option page's controls both forms have beyond the client
    // form's by their names: the password (lblPass, txtPass), the boxes of
    // the kinds of object and of the background run, and NLS_LANG
    // (txtNLSLANG). After BindOptionControls, before the options are loaded.
    void BindSelectionControls();
    // Sets the client form's controls (LoadOptionControls), then the password
    // (filled from the store when a user is stored; it follows the user
    // choice, emptied with the connection's own user), the boxes and
    // NLS_LANG; StoreSelection keeps them, the program in its field of the
    // record.
    void LoadSelection(const TDataPumpSelection &o, const QString &logFile, const QString &storedProgram);
    template <class TOption> void StoreSelection(TOption &o, QString TOption::*program) const
    {
        StoreOptionControls(o, program);
        storeSelection(o);
    }

    void UserChoiceToggled(bool current) override;
    // A program field naming no file takes the program under the Oracle
    // home, else the one on the path.
    void FindProgram(const QString &programName) override;

private:
    void storeSelection(TDataPumpSelection &o) const;

    TDataPumpTexts m_texts;
    QWidget *m_passwordLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_backgroundBox = nullptr;
    QLineEdit *m_nlsLang = nullptr;
    QPointer<QProcess> m_background;
};
