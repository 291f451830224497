// TkxDataPumpForm: the frame of the data pump export and import windows. The
// program reads its settings, the logon included, from a parameter file that
// only the user can read, in the user's private runtime folder, and that is
// removed when the program has ended; it
// runs in the foreground with its output in the log, or in the background as
// a child the window watches. The directory objects come from the server's
// dictionary, which a server without it refuses.
#pragma once

#include "datamove/clientform.h"
#include "datamove/datapump.h"

#include <QPointer>
#include <memory>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QProcess;

class TkxDataPumpForm : public TkxClientForm
{
    Q_OBJECT

public:
    ~TkxDataPumpForm() override;
    // The background program of the window runs.
    bool BackgroundRunning() const;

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
    // Writes the parameter file (the logon line first) and runs program.
    // A value that would add parameters is refused with a warning naming
    // its field; false then and when the file cannot be written.
    bool RunDataPump(const QString &program, const kxdatamove::TDataPumpParameters &parameters, const QString &connectText,
                     bool background, const QString &nlsLang, QTabWidget *pages, QWidget *logPage);
    // Runs the program for a helper file (the dump's SQL file); done gets
    // the result, with started false when it could not start.
    void RunDataPumpHelper(const QString &program, const QStringList &lines, TRunDone done);
    // The password field follows the user choice (emptied with the
    // connection's own user); filled from the store when a user is stored.
    void BindPassword(QAbstractButton *currentUser, QWidget *label, QLineEdit *password, const QString &storedUser,
                      const QString &storedPassword);

private:
    TDataPumpTexts m_texts;
    QPointer<QProcess> m_background;
};
