// TfrmDB: what the server of one connection says about itself (databases,
// parameters, postgresql.auto.conf, version), and changing a parameter for
// the session or the whole server.
#pragma once

#include "admin/adminform.h"

#include <memory>

namespace Ui { class TfrmDB; }

class TfrmDB : public TkxAdminForm
{
    Q_OBJECT

public:
    explicit TfrmDB(IKxConnectionWindow *owner);
    ~TfrmDB() override;
    static const TAdminKind &AdminKind();

    void Reload() override;
    void actChangeParamExecute();
    void actAlterSystemExecute();
    void actAlterSystemResetExecute();
    void actAlterSystemResetAllExecute();
    // Ctrl+C on the parameter page: "No. TAB name TAB type TAB value".
    bool CopySelectedParameter();
    // Shows the properties of the database of a tree node (nullptr: none).
    void ShowProperties(const QString &database);
    void UpdateActions();

    bool HasSuperUser = false;

protected:
    void ConnectionSwitched() override { m_superKnown = false; }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadPage();
    void loadDatabases();
    void loadParameters();
    void queryProperties(const QString &database);
    void loadAutoConf();
    void loadVersion();
    // The selected parameter's name, value and context; false when none.
    bool selectedParameter(QString *name, QString *value = nullptr, QString *context = nullptr) const;
    bool askValue(const QString &name, QString &value);
    void runChange(const QStringList &statements);

    std::unique_ptr<Ui::TfrmDB> ui;
    bool m_superKnown = false;
    bool m_categoriesFilled = false;
    bool m_alterSystem = false; // the server of the opening connection has ALTER SYSTEM
};
