// TfrmDDLPreview: shows generated statements for review before they run, when
// the option to show DDL is on. The user starts the execution, saves the
// statements to a file or cancels.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrmDDLPreview;
}

class TfrmDDLPreview : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 50800;
    // The caption the index-rebuild action passes as the object name.
    static const QString IndexRebuildName;

    // True at once when the option ShowDDL is off. Otherwise shows the
    // statements modally; true only when the user started the execution,
    // and then ASQL receives the memo's lines.
    static bool ShowWindow(QStringList &ASQL, const QString &Schema, const QString &ObjName);

    TfrmDDLPreview(QWidget *parent, const QString &Schema, const QString &ObjName);
    ~TfrmDDLPreview() override;

    // The file name the save dialog proposes.
    QString ProposedFileName() const;
    // Writes the statements to a file the user chooses.
    void btnSaveClick();
    // Writes the memo's lines to a file in the configured text encoding off
    // the UI thread, then says so.
    void SaveToFile(const QString &fileName);
    QStringList MemoLines() const;

    QString FSchema;
    QString FObjName;

private:
    std::unique_ptr<Ui::TfrmDDLPreview> ui;
};
