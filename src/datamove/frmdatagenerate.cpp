#include "datamove/frmdatagenerate.h"
#include "ui_frmdatagenerate.h"

#include "datamove/datagenvalues.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "controls/kximagelist.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "core/startup.h"
#include "datamove/datagensettings.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/colors.h"

#include <QApplication>
#include <QFileInfo>
#include <QSpinBox>
#include <QScreen>

namespace {

constexpr int ElementRole = Qt::UserRole + 1;

} // namespace

TfrmDataGenerate *TfrmDataGenerate::ShowWindow(TfrmObject *owner, const QString &schema, const QString &objectName)
{
    auto *window = new TfrmDataGenerate(owner, schema, objectName);
    window->show();
    return window;
}

TfrmDataGenerate::TfrmDataGenerate(TfrmObject *owner, const QString &schema, const QString &objectName)
    : TkxForm(owner), m_owner(owner)
{
    ui = std::make_unique<Ui::TfrmDataGenerate>();
    ui->setupUi(this);
    lstColumn = ui->lstColumn;
    rdoNormal = ui->rdoNormal;
    rdoMaster = ui->rdoMaster;
    rdoUpdate = ui->rdoUpdate;
    txtCount = ui->txtCount;
    txtCountFrom = ui->txtCountFrom;
    txtCountTo = ui->txtCountTo;
    cmbMasterSchema = ui->cmbMasterSchema;
    cmbMasterTable = ui->cmbMasterTable;
    cmbSetType = ui->cmbSetType;
    updNull = ui->updNull;

    setAttribute(Qt::WA_DeleteOnClose);
    setParent(owner, Qt::Window | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    SetWindowSizeKind(QStringLiteral("DATAGENERATE"));
    setWindowIcon(TkxImageList::Main()->Icon(kximg::ProgramRun));
    ui->btnExec->setIcon(TkxImageList::Main()->Icon(kximg::Execute));
    ui->btnTest->setIcon(TkxImageList::Main()->Icon(kximg::Debug));
    ui->btnExit->setIcon(TkxImageList::Main()->Icon(kximg::Exit));
    // Runs and the test run are not offered by this window yet.
    ui->btnExec->setEnabled(false);
    ui->btnTest->setEnabled(false);
    connect(ui->btnExit, &QToolButton::clicked, this, &QWidget::close);

    ui->cmbSchema->addItem(schema);
    ui->txtName->setText(objectName);
    cmbMasterSchema->addItem(schema);
    ui->pagGenerate->setCurrentWidget(ui->tabOption);
    lstColumn->header()->resizeSection(0, 160);
    lstColumn->header()->resizeSection(1, 120);
    lstColumn->header()->resizeSection(3, 140);
    lstColumn->header()->setStretchLastSection(true);
    lstColumn->sortByColumn(-1, Qt::AscendingOrder);
    ui->txtRecord->setText(QString::number(AppOption.TestRecord));

    if (ConnectionManager && ConnectionWindow()) {
        QPalette palette = ui->pnlPersonalColor->palette();
        palette.setColor(QPalette::Window, ColorToQColor(ColorToRGB(
                                               ConnectionManager->GetBackgroundColor(ConnectionWindow()->SessionID()))));
        ui->pnlPersonalColor->setPalette(palette);
    }

    m_table.Schema = schema;
    m_table.Table = objectName;
    loadColumns();
    readEncoding();

    for (QRadioButton *b : {rdoNormal, rdoMaster, rdoUpdate})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on && !FChanging)
                ModeChanged();
        });
    for (QLineEdit *e : {txtCount, txtCountFrom, txtCountTo})
        connect(e, &QLineEdit::textChanged, this, [this, e] { absoluteCount(e); });
    connect(lstColumn, &QTreeWidget::currentItemChanged, this, [this] { ShowColParams(); });
    connect(cmbSetType, &QComboBox::activated, this, [this] { ruleChosen(); });
    connect(updNull, &QSpinBox::valueChanged, this, [this] { SetColParams(); });
    connect(cmbMasterSchema, &QComboBox::activated, this, &TfrmDataGenerate::MasterTableSelected);
    connect(cmbMasterTable, &QComboBox::activated, this, &TfrmDataGenerate::MasterTableSelected);

    FinishCreate();
    LoadWindowSize();
    LoadParams();
    ModeChanged();
}

void TfrmDataGenerate::LoadParams()
{
    const QString path = datagen::SettingsPath(AppDataDir, m_table.Table);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (AppMessageBox(QStringLiteral("前回の設定値を読み込みますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    datagen::TGenSettings settings;
    settings.Mode = int(Mode());
    if (!datagen::LoadSettings(path, settings, m_table.Columns, AppOption.DateFormat, AppOption.TimeFormat))
        return;
    FChanging = true;
    txtCount->setText(settings.Count);
    txtCountFrom->setText(settings.CountFrom);
    txtCountTo->setText(settings.CountTo);
    ui->txtWhere->setPlainText(settings.UpdWhere);
    cmbMasterSchema->setEditText(settings.MastOwner);
    cmbMasterTable->setEditText(settings.MastTable);
    (settings.Mode == 1 ? rdoMaster : settings.Mode == 2 ? rdoUpdate : rdoNormal)->setChecked(true);
    FChanging = false;
    MasterTableSelected();
}

TfrmDataGenerate::~TfrmDataGenerate()
{
    SaveWindowSize();
}

void TfrmDataGenerate::LoadWindowSize()
{
    LoadWindowSizeFrom(QStringLiteral("DATAGENERATE"));
}

void TfrmDataGenerate::SaveWindowSize()
{
    SaveWindowSizeTo(QStringLiteral("DATAGENERATE"));
}

datagen::TGenMode TfrmDataGenerate::Mode() const
{
    if (rdoMaster->isChecked())
        return datagen::gmMaster;
    if (rdoUpdate->isChecked())
        return datagen::gmUpdate;
    return datagen::gmNormal;
}

void TfrmDataGenerate::loadColumns()
{
    TkxSession &session = m_owner->Session();
    m_table = datagen::LoadGenTable(session, m_table.Schema, m_table.Table);
    if (m_table.HasParent()) {
        FChanging = true;
        rdoMaster->setChecked(true);
        FChanging = false;
        cmbMasterSchema->setEditText(m_table.ParentSchema);
        cmbMasterTable->setEditText(m_table.ParentTable);
        m_parentColumns = datagen::TableColumnNames(session, m_table.ParentSchema, m_table.ParentTable);
    }
    datagen::SetDefaultRules(m_table, m_table.HasParent(), m_parentColumns, QDateTime::currentDateTime());

    lstColumn->clear();
    for (int i = 0; i < m_table.Columns.size(); ++i) {
        const TColParams &c = m_table.Columns.at(i);
        auto *item = new QTreeWidgetItem(lstColumn);
        item->setText(0, c.ColumnName);
        item->setData(0, ElementRole, i);
        if (m_table.Primary.contains(c.ColumnName))
            item->setIcon(0, TkxImageList::Main()->Icon(kximg::Index));
        item->setText(1, c.TypeText);
        item->setText(2, c.NotNull ? QStringLiteral("Y") : QString());
        item->setTextAlignment(2, Qt::AlignCenter);
    }
}

int TfrmDataGenerate::elementOf(const QTreeWidgetItem *item) const
{
    return item->data(0, ElementRole).toInt();
}

void TfrmDataGenerate::refreshRows()
{
    for (int row = 0; row < lstColumn->topLevelItemCount(); ++row)
        refreshRow(lstColumn->topLevelItem(row));
}

void TfrmDataGenerate::refreshRow(QTreeWidgetItem *item)
{
    const TColParams &c = m_table.Columns.at(elementOf(item));
    // A type the generator does not handle shows no rule at all.
    item->setText(3, datagen::IsGenType(c.DataType) ? SetTypeName(c.SetType) : QString());
    item->setText(4, datagen::ParamSummary(c, AppOption.DateFormat, AppOption.TimeFormat));
}

TColParams *TfrmDataGenerate::selectedColumn()
{
    QTreeWidgetItem *item = lstColumn->currentItem();
    return item ? &m_table.Columns[elementOf(item)] : nullptr;
}

void TfrmDataGenerate::ShowColParams()
{
    const TColParams *c = selectedColumn();
    FChanging = true;
    cmbSetType->clear();
    ui->lblSetType->setEnabled(c);
    cmbSetType->setEnabled(c);
    if (c && datagen::IsGenType(c->DataType)) {
        for (TSetType rule : datagen::AllowedRules(m_table, *c, Mode() == datagen::gmMaster, Mode() == datagen::gmUpdate))
            cmbSetType->addItem(SetTypeName(rule), int(rule));
    }
    cmbSetType->setCurrentIndex(c ? cmbSetType->findData(int(c->SetType)) : -1);
    updNull->setValue(c ? c->NullPar : 0);
    updateNullEnabling();
    FChanging = false;
}

void TfrmDataGenerate::ruleChosen()
{
    TColParams *c = selectedColumn();
    if (!c || FChanging)
        return;
    const TSetType rule = cmbSetType->currentIndex() < 0 ? stNone : TSetType(cmbSetType->currentData().toInt());
    if (rule != c->SetType) {
        // A new rule starts from empty parameters; the catalog fields stay.
        TColParams fresh;
        fresh.ColumnName = c->ColumnName;
        fresh.DataType = c->DataType;
        fresh.TypeText = c->TypeText;
        fresh.Length = c->Length;
        fresh.CharUsed = c->CharUsed;
        fresh.Scale = c->Scale;
        fresh.NotNull = c->NotNull;
        fresh.Default = c->Default;
        fresh.SetType = rule;
        *c = fresh;
    }
    updateNullEnabling();
    SetColParams();
}

void TfrmDataGenerate::updateNullEnabling()
{
    const TColParams *c = selectedColumn();
    const TSetType rule = cmbSetType->currentIndex() < 0 ? stNone : TSetType(cmbSetType->currentData().toInt());
    // Only a nullable column outside the unique key, with a rule that draws a
    // value, can be given NULLs.
    const bool enabled = c && rule != stNone && rule != stVar && !c->NotNull && !m_table.Unique.contains(c->ColumnName);
    if (!enabled)
        updNull->setValue(0);
    ui->lblNull->setEnabled(enabled);
    updNull->setEnabled(enabled);
}

void TfrmDataGenerate::SetColParams()
{
    TColParams *c = selectedColumn();
    if (FChanging || !c)
        return;
    c->NullPar = updNull->isEnabled() ? updNull->value() : 0;
    refreshRow(lstColumn->currentItem());
}

void TfrmDataGenerate::ModeChanged()
{
    const datagen::TGenMode mode = Mode();
    ui->lblCount->setEnabled(mode == datagen::gmNormal);
    txtCount->setEnabled(mode == datagen::gmNormal);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->lblMaster, cmbMasterSchema, cmbMasterTable, ui->lblChildCount,
                                                        ui->lblTilde, txtCountFrom, txtCountTo})
        w->setEnabled(mode == datagen::gmMaster);
    ui->txtWhere->setEnabled(mode == datagen::gmUpdate);
    if (lstColumn->topLevelItemCount() > 0 && !lstColumn->currentItem())
        lstColumn->setCurrentItem(lstColumn->topLevelItem(0));
    datagen::ApplyMode(m_table, mode);
    refreshRows();
    ShowColParams();
}

void TfrmDataGenerate::MasterTableSelected()
{
    m_parentColumns = datagen::TableColumnNames(m_owner->Session(), cmbMasterSchema->currentText(),
                                                cmbMasterTable->currentText());
}

void TfrmDataGenerate::readEncoding()
{
    m_isSJIS = false;
    try {
        std::unique_ptr<TkxQuery> q = m_owner->Session().OpenSQL(
            QStringLiteral("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = :NAME"),
            {m_owner->Session().Database()});
        if (!q->Eof())
            m_isSJIS = datagen::IsSJISEncoding(q->Fields(0).AsString());
        q->Close();
    } catch (...) {
        // Without the encoding a full-width character counts three bytes.
    }
}

void TfrmDataGenerate::absoluteCount(QLineEdit *edit)
{
    if (FChanging)
        return;
    const QString fixed = datagen::AbsoluteCount(edit->text());
    if (fixed == edit->text())
        return;
    FChanging = true;
    edit->setText(fixed);
    FChanging = false;
}
