// The schema-selection dialog "表示スキーマ設定": the schemas that the
// display mode "設定" shows for one database, stored per database as the
// value Schema of the settings key OBJECTTREE\<database>, so that every
// connection window and editor frame on a database of that name shares them.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class IKxConnectionWindow;
class TfrmObject;
class TkxLoadState;

// The configured schemas of a database (empty when none are stored).
QStringList ReadConfiguredSchemas(const QString &Database);
// Stores the configured schemas of a database, in the given order.
void WriteConfiguredSchemas(const QString &Database, const QStringList &Schemas);

class TfrmProject : public QDialog
{
    Q_OBJECT

public:
    // Asks for the schemas the display shows on AOwner's connection: they
    // are read without a local wait (a part load of AOwner, Escape there ends it), then the dialog
    // is shown and Answered told whether the choice was confirmed. A failed
    // read is shown and answers false; nothing runs once AOwner is gone.
    static void Ask(TfrmObject *AOwner, std::function<void(bool Confirmed)> Answered);
    // The same for a window bound to AOwner's connection: the read is a part
    // load of Loads, whose owner Context sends it (Escape there ends it) and
    // owns the dialog; nothing runs once Context is gone.
    static void Ask(IKxConnectionWindow *AOwner, TkxLoadState &Loads, QWidget *Context,
                    std::function<void(bool Confirmed)> Answered);

    // Shows the dialog modally for the database Database of the owner's
    // connection with that connection's schemas (the object-list form of the
    // schema list); true when the user confirmed it and the choice is stored.
    static bool ShowWindow(QWidget *AOwner, const QString &Database, const QStringList &Schemas);

    // Filled with Schemas and ticked from the stored choice of Database.
    TfrmProject(QWidget *AOwner, const QString &Database, const QStringList &Schemas);

    QListWidget *chkUserList() const { return m_list; }
    // The ticked schema names in the order of the box.
    QStringList CheckedSchemas() const;

public slots:
    // OK: refuses an empty choice with a warning, else stores it and closes.
    void accept() override;

private:
    QString m_database;
    QLabel *m_lblUserList = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_btnOk = nullptr;
    QPushButton *m_btnCancel = nullptr;
};
