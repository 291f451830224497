/*
 * Runs the editor options dialog on a live sample editor instead of on a separate settings record.
 * Load copies the edited property object into the sample, LoadFromSample and ShowElement copy the
 * sample into the controls, and ApplyPage carries a page's controls back to the sample.
 * L_wEnableEvent is the shared guard: while it is false, control changes made by code do not run
 * ApplyPage. The formatter page works apart from the sample, through the global FormatOption,
 * which FormatPreview borrows and puts back. Nothing outside the dialog is kept until btnOkClick
 * has checked the input; after that ApplyEditorOptionsToWindows can refresh the open memos.
 */
#include "shell/frmeditoroption.h"
#include "ui_frmeditoroption.h"

#include "browser/kxmainwindow.h"
#include "controls/kxmemo.h"
#include "core/editorsettings.h"
#include "core/exceptiondisplay.h"
#include "core/helpcontext.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "platform/rtl/modaldialog.h"
#include "core/reservewords.h"
#include "core/settings.h"
#include "core/sqlformatter.h"
#include "core/startup.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "editor/editorhighlighter.h"
#include "editor/editorprop.h"
#include "shell/optionrules.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QVBoxLayout>

namespace frmeditoroption_cpp {

const int helpContext = 50200;
// Dynamic property in which a swatch button carries its TColor as an integer. The style sheet only
// paints the button, so the colour is read back from here and not from what is on screen.
const char *const kColorProperty = "kxColor";

// The kind decides which object of the sample holds the colours, and which controls of the colour
// group ShowElement makes visible.
enum class Kind { Base, Token, Mark, Ruler, RulerMarker };
struct Element
{
    // UTF-8 text, shown in the list and also used as the key: ShowElement writes it into the
    // group's title and ApplyPage finds the element again by it. Two elements with one name would
    // both resolve to the first.
    const char *name;
    Kind kind;
    int index; // the token or mark of its kind
};
// Token indexes: 0 comment, 1 search hit, 2 number, 3 reserved word, 4
// selection, 5 string, 6 symbol. Mark indexes: 0 EOF, 1 return, 2 half-width
// space, 3 full-width space, 4 tab, 5 caret-row underline.
const Element kElements[] = {
    {"基本色", Kind::Base, 0},           {"コメント", Kind::Token, 0},      {"検索一致文字", Kind::Token, 1},
    {"数値", Kind::Token, 2},            {"予約語", Kind::Token, 3},        {"選択色", Kind::Token, 4},
    {"文字列", Kind::Token, 5},          {"記号", Kind::Token, 6},          {"EOF記号", Kind::Mark, 0},
    {"改行記号", Kind::Mark, 1},         {"半角スペース記号", Kind::Mark, 2}, {"全角スペース記号", Kind::Mark, 3},
    {"TAB文字記号", Kind::Mark, 4},      {"カーソル行の下線", Kind::Mark, 5}, {"ルーラー", Kind::Ruler, 0},
    {"ルーラーマーカー", Kind::RulerMarker, 0},
};
// Token indexes that get special treatment. Both hide the style group, and the search hit also has
// its own fallback colours in ApplyPage.
const int HitToken = 1;
const int SelectToken = 4;

// Returns the sample's own colour object, so writing through the pointer changes the sample
// directly. Index 6 and whatever lies outside 0 to 5 give the symbol colour; the order must match
// the token indexes in kElements.
THighlighterColor *tokenColor(const TEditor &editor, int index)
{
    TEditorColors *c = editor.View()->Colors();
    switch (index) {
    case 0: return c->Comment();
    case 1: return c->Hit();
    case 2: return c->Int();
    case 3: return c->Reserve();
    case 4: return c->Select();
    case 5: return c->Str();
    default: return c->Symbol();
    }
}

// The counterpart of tokenColor for marks, also a pointer into the live editor. Index 5 falls to
// the default branch, the underline.
TEditorMark *markOf(const TEditor &editor, int index)
{
    TEditorMarks *m = editor.Marks();
    switch (index) {
    case 0: return m->EofMark();
    case 1: return m->RetMark();
    case 2: return m->SemiSpaceMark();
    case 3: return m->SpaceMark();
    case 4: return m->TabMark();
    default: return m->Underline();
    }
}

// Compares the whole name and returns null when no element bears it, which ApplyPage takes as "no
// element to change".
const Element *elementNamed(const QString &name)
{
    for (const Element &e : kElements)
        if (name == QString::fromUtf8(e.name))
            return &e;
    return nullptr;
}

const QString kFormatSample = QStringLiteral(
    "/* 表示サンプル */\r\nBEGIN SELECT S01.COL01, S01.COL02 FROM SAMPLE01 S01, SMAPLE02 S02 WHERE S01.COL01 = "
    "S02.COL1 AND S01.COL2 IS NOT NULL GROUP BY COL1 HAVING COL1 > 1 AND COL2 IS NOT NULL ORDER BY COL1, COL2 "
    "DESC; END;");

} // namespace frmeditoroption_cpp

// Builds the parts the form file lacks, fills the controls, and connects the signals last. Load
// therefore runs with no handler attached, and what the handlers would have done it must call
// itself.
TfrmEditorOption::TfrmEditorOption(QWidget *parent, TEditorProp *editorProp)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmEditorOption>()), L_wEditorProp(editorProp)
{
    using namespace frmeditoroption_cpp;
    ui->setupUi(this);
    setProperty(kxHelpContextProperty, helpContext);
    txtSample = new TEditor(ui->pnlSampleBasic);
    txtSample->setObjectName(QStringLiteral("txtSample"));
    (new QVBoxLayout(ui->pnlSampleBasic))->addWidget(txtSample);
    // This holder starts with an empty layout. There is one sample editor for both pages, and
    // PageChanged moves it here when the colour page is opened.
    new QVBoxLayout(ui->pnlSampleColor);
    txtFormat = new TkxMemo(ui->pnlFormat);
    txtFormat->setObjectName(QStringLiteral("txtFormat"));
    (new QVBoxLayout(ui->pnlFormat))->addWidget(txtFormat);
    for (QWidget *holder : {ui->pnlSampleBasic, ui->pnlSampleColor, ui->pnlFormat})
        holder->layout()->setContentsMargins(0, 0, 0, 0);

    // The position of a button in its group is the value it stands for: 0 is a gauge range of 10,
    // 1 a range of 8.
    m_rulerRange = MakeButtonGroup(this, {ui->rdoRulerRange0, ui->rdoRulerRange1});
    // The order of these six groups is a contract with the value array in Load and the pointer
    // arrays in FormatPreview and btnOkClick, which pair group and option by position. A group
    // added or moved here must be moved there too.
    m_formatGroups = {MakeButtonGroup(this, {ui->rdoItemReturn0, ui->rdoItemReturn1}),
                      MakeButtonGroup(this, {ui->rdoReservePos0, ui->rdoReservePos1}),
                      MakeButtonGroup(this, {ui->rdoCommaPos0, ui->rdoCommaPos1}),
                      MakeButtonGroup(this, {ui->rdoAndPos0, ui->rdoAndPos1}),
                      MakeButtonGroup(this, {ui->rdoReserveTran0, ui->rdoReserveTran1, ui->rdoReserveTran2}),
                      MakeButtonGroup(this, {ui->rdoItemTran0, ui->rdoItemTran1, ui->rdoItemTran2})};

    Load();

    // Every change of a control reaches the sample while events are on.
    const auto page = [this](int p) { return [this, p] { if (L_wEnableEvent) RunShowingErrors([&] { ApplyPage(p); }); }; };
    for (QComboBox *c : {ui->lstFontName})
        connect(c, &QComboBox::currentIndexChanged, this, page(0));
    for (QSpinBox *s : {ui->spnFontSize, ui->spnTabSize, ui->spnMarginChar, ui->spnMarginLine, ui->spnMarginTop,
                        ui->spnMarginLeft, ui->spnWarpLength})
        connect(s, &QSpinBox::valueChanged, this, page(0));
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(ui->chkLeftBarVisible), static_cast<QAbstractButton *>(ui->chkZeroBase),
                               static_cast<QAbstractButton *>(ui->chkZeroLead), static_cast<QAbstractButton *>(ui->chkRulerVisible),
                               static_cast<QAbstractButton *>(ui->chkWordWrap), static_cast<QAbstractButton *>(ui->rdoRulerRange0),
                               static_cast<QAbstractButton *>(ui->rdoRulerRange1)})
        connect(b, &QAbstractButton::toggled, this, page(0));
    // The two "unspecified" boxes repaint their swatch even while events are off, because
    // ShowElement changes them under the guard and the swatch has to follow. Only the write to the
    // sample waits for L_wEnableEvent.
    for (QCheckBox *b : {ui->chkSameColorFC, ui->chkSameColorBC, ui->chkColorEnable, ui->chkBold, ui->chkUL})
        connect(b, &QCheckBox::toggled, this, [this, b] {
            if (b == ui->chkSameColorFC)
                PaintSwatch(ui->pnlForeColor);
            if (b == ui->chkSameColorBC)
                PaintSwatch(ui->pnlBackColor);
            if (L_wEnableEvent)
                RunShowingErrors([&] { ApplyPage(1); });
        });
    for (QCheckBox *b : {ui->chkFreeCaret, ui->chkAutoIndent, ui->chkBackSpaceUnIndent, ui->chkInTab, ui->chkNextLine,
                         ui->chkTabIndent, ui->chkSoftTab, ui->chkSelMove})
        connect(b, &QCheckBox::toggled, this, page(2));
    connect(ui->lstColors, &QListWidget::currentRowChanged, this, ShowingErrors([this](int row) { ShowElement(row); }));
    for (QToolButton *swatch : {ui->pnlForeColor, ui->pnlBackColor}) {
        connect(swatch, &QToolButton::clicked, this, ShowingErrors([this, swatch] { PickSwatchColor(swatch); }));
        swatch->installEventFilter(this);
    }
    // The formatter controls have no L_wEnableEvent guard. Load sets them before these connections
    // exist, so filling the dialog does not reformat the preview.
    for (QButtonGroup *g : std::as_const(m_formatGroups))
        connect(g, &QButtonGroup::idToggled, this, [this] { RunShowingErrors([this] { FormatPreview(); }); });
    connect(ui->txtIndent, &QSpinBox::valueChanged, this, [this] { RunShowingErrors([this] { FormatPreview(); }); });
    connect(ui->pagEditor, &QTabWidget::currentChanged, this, [this](int index) { PageChanged(index); });
    connect(ui->btnInitReserveword, &QPushButton::clicked, this, ShowingErrors([this] { btnInitReservewordClick(); }));
    connect(ui->btnOk, &QPushButton::clicked, this, ShowingErrors([this] { btnOkClick(); }));
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, [] { AppHelpContext(helpContext); });
    // The dialog filters its own events as well, which is how eventFilter sees the page keys that
    // the focused control did not consume.
    installEventFilter(this);
}

TfrmEditorOption::~TfrmEditorOption() = default;

bool TfrmEditorOption::ShowWindow(TEditorProp *editorProp)
{
    TfrmEditorOption dialog(MainForm(), editorProp);
    return ExecModal(dialog) == QDialog::Accepted;
}

// Fills the sample first and the controls from it, then writes the controls back once. The order
// matters: LoadFromSample and ShowElement read the sample, so the property object must have been
// applied before them.
void TfrmEditorOption::Load()
{
    using namespace frmeditoroption_cpp;
    L_wEnableEvent = false;
    ui->pagEditor->setCurrentIndex(0);
    txtSample->SetLines({QStringLiteral("文字列"), QStringLiteral("検索一致文字"), QStringLiteral("\t/* 表示サンプル */"),
                         QStringLiteral("\tSELECT COL01, 'ABC' FROM SAMPLE01"),
                         QStringLiteral("\t\tORDER BY 1; -- COL01　でソート")});
    QStringList families = QFontDatabase::families();
    // On Windows a family whose name begins with "@" is the variant for vertical writing, of no
    // use in an editor, so these are left out of the list.
    families.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('@')); });
    ui->lstFontName->addItems(families);
    for (const Element &e : kElements)
        ui->lstColors->addItem(QString::fromUtf8(e.name));

    txtFormat->SetScrollBars(ssNone);
    {
        // FormatSQL returns one string with CRLF line ends, while the memo takes a list of lines.
        QStringList lines = FormatSQL(kFormatSample).split(QStringLiteral("\r\n"));
        txtFormat->SetLines(lines);
    }
    if (L_wEditorProp) {
        // The property object receives the current global word list before it is applied, so the
        // sample, and from it the text box further down, starts from the words now in force.
        L_wEditorProp->SetReserveWordList(ReserveWordList);
        L_wEditorProp->AssignTo(*txtSample);
    }
    // Set after AssignTo, so the sample has no scroll bars whatever the property object holds.
    // btnOkClick sets them again on the object after copying back.
    txtSample->SetScrollBars(ssNone);
    const TFormatOption &f = FormatOption;
    ui->txtIndent->setValue(f.Indent);
    const int formatValues[] = {f.ItemReturn, f.ReservePos, f.CommaPos, f.AndPos, f.ReserveTrans, f.ItemTrans};
    for (int i = 0; i < m_formatGroups.size(); ++i)
        SetButtonGroupIndex(m_formatGroups.at(i), formatValues[i]);
    // The positions of comma and AND can be chosen only while ItemReturn is 0. FormatPreview
    // applies the same rule after a change.
    ui->rdoCommaPos->setEnabled(f.ItemReturn == 0);
    ui->rdoAndPos->setEnabled(f.ItemReturn == 0);

    LoadFromSample();
    ui->chkCodeAssistCallOfDot->setChecked(CodeAssistOption.CodeAssistCallOfDot);
    ui->chkCodeAssistDelayShow->setChecked(CodeAssistOption.CodeAssistDelayShow);
    ui->spnCodeAssistDelayTime->setValue(CodeAssistOption.CodeAssistDelayTime);
    ui->txtReserve->setPlainText(txtSample->ReserveWordList().Text().trimmed());

    ui->lstColors->setCurrentRow(0);
    // The row change above reaches no handler yet, as the signals are connected after Load. The
    // colour group is therefore filled by hand, which also sets the title that ApplyPage(1) looks
    // up.
    ShowElement(0);
    SetSampleSelection();
    // Writes the control values back, so that the sample agrees with what the controls show, for
    // example after a spin box has limited a stored value or a missing font has been replaced.
    for (int page = 0; page < 3; ++page)
        ApplyPage(page);
    L_wEnableEvent = true;
}

// Reads the settings of pages 0 and 2 from the sample. The colours are not read here, since they
// depend on the chosen element and belong to ShowElement.
void TfrmEditorOption::LoadFromSample()
{
    const TEditor &s = *txtSample;
    // A stored name the system lacks is shown as the family the sample is
    // drawn with; the first name only when that is not listed either.
    int font = ui->lstFontName->findText(s.font().family());
    if (font < 0)
        font = ui->lstFontName->findText(QFontInfo(s.font()).family());
    if (font < 0)
        font = 0;
    ui->lstFontName->setCurrentIndex(font);
    ui->spnFontSize->setValue(s.font().pointSize());
    ui->spnTabSize->setValue(s.Caret()->TabSpaceCount());
    ui->chkLeftBarVisible->setChecked(s.Leftbar()->Visible());
    ui->chkZeroBase->setChecked(s.Leftbar()->ZeroBase());
    ui->chkZeroLead->setChecked(s.Leftbar()->ZeroLead());
    ui->chkRulerVisible->setChecked(s.Ruler()->Visible());
    // Only 8 selects the second button. Another stored range, say 5, shows as the first one and
    // becomes 10 at the next ApplyPage(0).
    SetButtonGroupIndex(m_rulerRange, s.Ruler()->GaugeRange() == 8 ? 1 : 0);
    ui->spnMarginChar->setValue(s.Margin()->Character());
    ui->spnMarginLine->setValue(s.Margin()->Line());
    ui->spnMarginTop->setValue(s.Margin()->Top());
    ui->spnMarginLeft->setValue(s.Margin()->Left());
    ui->chkWordWrap->setChecked(s.WordWrap());
    ui->spnWarpLength->setValue(s.WrapOption()->WrapByte());
    const TEditorCaret &c = *s.Caret();
    ui->chkFreeCaret->setChecked(c.FreeCaret);
    ui->chkAutoIndent->setChecked(c.AutoIndent);
    ui->chkBackSpaceUnIndent->setChecked(c.BackSpaceUnIndent);
    ui->chkInTab->setChecked(c.InTab);
    ui->chkNextLine->setChecked(c.NextLine);
    ui->chkTabIndent->setChecked(c.TabIndent);
    ui->chkSoftTab->setChecked(c.SoftTab);
    ui->chkSelMove->setChecked(c.SelMove);
}

// The selection and the search hit exist to make their colours visible. Start 0 and length 3 cover
// exactly the first sample line, which has three characters, and the hit text equals the second
// line.
void TfrmEditorOption::SetSampleSelection()
{
    txtSample->SetSelStart(0);
    txtSample->SetSelLength(3);
    txtSample->SetHitText(QStringLiteral("検索一致文字"));
}

// Writes one page's controls to the sample: 0 for display, 1 for the element named in the colour
// group, and other values for the caret behaviour. The three pages are separate so that a change
// on one does not rewrite the others.
void TfrmEditorOption::ApplyPage(int page)
{
    using namespace frmeditoroption_cpp;
    // The old state is kept and put back at the end instead of simply setting true. Load calls
    // this with events off, and they must still be off when it returns.
    const bool events = std::exchange(L_wEnableEvent, false);
    TEditor &s = *txtSample;
    if (page == 0) {
        // Starts from the sample's present font so that only family and size change. An empty font
        // list has index -1 and leaves the family as it is.
        QFont font = s.font();
        if (ui->lstFontName->currentIndex() >= 0)
            font.setFamily(ui->lstFontName->currentText());
        font.setPointSize(ui->spnFontSize->value());
        s.SetEditorFont(font);
        s.Caret()->SetTabSpaceCount(ui->spnTabSize->value());
        s.Leftbar()->SetVisible(ui->chkLeftBarVisible->isChecked());
        s.Leftbar()->SetZeroBase(ui->chkZeroBase->isChecked());
        s.Leftbar()->SetZeroLead(ui->chkZeroLead->isChecked());
        s.Ruler()->SetVisible(ui->chkRulerVisible->isChecked());
        s.Ruler()->SetGaugeRange(ui->rdoRulerRange1->isChecked() ? 8 : 10);
        s.Margin()->SetCharacter(ui->spnMarginChar->value());
        s.Margin()->SetLine(ui->spnMarginLine->value());
        s.Margin()->SetTop(ui->spnMarginTop->value());
        s.Margin()->SetLeft(ui->spnMarginLeft->value());
        s.SetWordWrap(ui->chkWordWrap->isChecked());
        // A length below 30 is not passed on, and the sample keeps its former one: with 80 in
        // force, entering 29 leaves 80, while 30 is taken.
        if (ui->spnWarpLength->value() >= 30)
            s.WrapOption()->SetWrapByte(ui->spnWarpLength->value());
    } else if (page == 1) {
        // The target comes from the group's title and not from the list's current row, so the
        // controls are written to the element they were loaded from. During a row change the two
        // can differ.
        if (const Element *e = elementNamed(ui->grpColor->title())) {
            const TColor fore = SwatchColor(ui->pnlForeColor);
            const TColor back = SwatchColor(ui->pnlBackColor);
            const bool noFore = ui->chkSameColorFC->isChecked();
            const bool noBack = ui->chkSameColorBC->isChecked();
            switch (e->kind) {
            case Kind::Base: {
                s.SetFontColor(fore);
                s.SetColor(back);
                QFont font = s.font();
                // The base font carries no style of its own; bold and underline belong to the
                // tokens.
                font.setBold(false);
                font.setUnderline(false);
                s.SetEditorFont(font);
                break;
            }
            case Kind::Token: {
                THighlighterColor *c = tokenColor(s, e->index);
                // A search hit without a colour of its own falls back to black on yellow, where
                // other tokens get clNone. When the hit is shown again, ShowElement therefore
                // finds real colours and leaves the "unspecified" boxes clear.
                const bool hit = e->index == HitToken;
                c->SetColor(noFore ? (hit ? clBlack : clNone) : fore);
                c->SetBkColor(noBack ? (hit ? clYellow : clNone) : back);
                // The style is a bit set, so both boxes checked give fsBold | fsUnderline. For hit
                // and selection the boxes are hidden but still hold what ShowElement loaded, so
                // these two bits are written back unchanged.
                c->SetStyle((ui->chkBold->isChecked() ? fsBold : 0) | (ui->chkUL->isChecked() ? fsUnderline : 0));
                break;
            }
            case Kind::Mark: {
                TEditorMark *m = markOf(s, e->index);
                m->SetVisible(ui->chkColorEnable->isChecked());
                // A mark that is switched off keeps its previous colour; the swatch is applied
                // only while the mark is visible.
                if (m->Visible())
                    m->SetColor(noFore ? clNone : fore);
                break;
            }
            case Kind::Ruler:
                s.Ruler()->SetColor(noFore ? clNone : fore);
                s.Ruler()->SetBkColor(noBack ? clNone : back);
                // The line number bar has no entry in the list. It takes over the ruler's colours,
                // read back after they were set.
                s.Leftbar()->SetColor(s.Ruler()->Color());
                s.Leftbar()->SetBkColor(s.Ruler()->BkColor());
                break;
            case Kind::RulerMarker:
                s.Ruler()->SetMarkColor(noFore ? clNone : fore);
                break;
            }
        }
        // The comment brackets are drawn in the comment colour.
        if (TEditorBracketCollection *brackets = s.View()->Brackets(); brackets && brackets->Count() > 0)
            brackets->BracketItems(0)->ItemColor()->Assign(*s.View()->Colors()->Comment());
    } else {
        TEditorCaret &c = *s.Caret();
        // The sample's own setting too: its selections restore it.
        c.FreeCaret = s.DefaultCaretFreeCaret = ui->chkFreeCaret->isChecked();
        c.AutoIndent = ui->chkAutoIndent->isChecked();
        c.BackSpaceUnIndent = ui->chkBackSpaceUnIndent->isChecked();
        c.InTab = ui->chkInTab->isChecked();
        c.NextLine = ui->chkNextLine->isChecked();
        c.TabIndent = ui->chkTabIndent->isChecked();
        c.SoftTab = ui->chkSoftTab->isChecked();
        c.SelMove = ui->chkSelMove->isChecked();
        // The tab width is edited on page 0, but it is a caret setting and is written with the
        // others here as well, so both pages leave the same value.
        c.SetTabSpaceCount(ui->spnTabSize->value());
    }
    SetSampleSelection();
    s.update();
    L_wEnableEvent = events;
}

// The inverse of ApplyPage(1): loads the colours, flags and style of one element from the sample
// into the colour group, and shows only the controls that apply to its kind.
void TfrmEditorOption::ShowElement(int row)
{
    using namespace frmeditoroption_cpp;
    // The list reports row -1 when it has no current row; the group then keeps the element it has.
    if (row < 0 || row >= int(std::size(kElements)))
        return;
    // Without this the first box changed below would run ApplyPage(1) and write half-loaded
    // controls, partly those of the previous element, into the new one.
    const bool events = std::exchange(L_wEnableEvent, false);
    const Element &e = kElements[row];
    const TEditor &s = *txtSample;
    ui->grpColor->setTitle(QString::fromUtf8(e.name));
    // clNone stands for "unspecified". A kind without a background, such as a mark, leaves back at
    // this value, and its box is checked but hidden.
    TColor fore = clNone;
    TColor back = clNone;
    bool enabled = false;
    TFontStyles style = 0;
    switch (e.kind) {
    case Kind::Base:
        fore = s.FontColor();
        back = s.Color();
        break;
    case Kind::Token: {
        const THighlighterColor *c = tokenColor(s, e.index);
        fore = c->Color();
        back = c->BkColor();
        style = c->Style();
        break;
    }
    case Kind::Mark:
        fore = markOf(s, e.index)->Color();
        enabled = markOf(s, e.index)->Visible();
        break;
    case Kind::Ruler:
        fore = s.Ruler()->Color();
        back = s.Ruler()->BkColor();
        break;
    case Kind::RulerMarker:
        fore = s.Ruler()->MarkColor();
        break;
    }
    const bool token = e.kind == Kind::Token;
    const bool twoSwatches = e.kind == Kind::Base || token || e.kind == Kind::Ruler;
    ui->lblBackColor->setVisible(twoSwatches);
    ui->pnlBackColor->setVisible(twoSwatches);
    // Visibility and check state are set before the swatch colours, because PaintSwatch consults
    // both to decide what to paint.
    ui->chkSameColorFC->setVisible(e.kind != Kind::Base);
    ui->chkSameColorBC->setVisible(token || e.kind == Kind::Ruler);
    ui->chkColorEnable->setVisible(e.kind == Kind::Mark);
    ui->grpStyle->setVisible(token && e.index != HitToken && e.index != SelectToken);
    ui->chkSameColorFC->setChecked(fore == clNone);
    ui->chkSameColorBC->setChecked(back == clNone);
    ui->chkColorEnable->setChecked(enabled);
    ui->chkBold->setChecked(style & fsBold);
    ui->chkUL->setChecked(style & fsUnderline);
    SetSwatchColor(ui->pnlForeColor, fore);
    SetSwatchColor(ui->pnlBackColor, back);
    L_wEnableEvent = events;
}

// Stores the colour before painting and applying, since both read it from the property. While the
// matching "unspecified" box is checked, the colour is only remembered and takes effect once the
// box is cleared.
void TfrmEditorOption::SetSwatchColor(QToolButton *swatch, TColor color)
{
    swatch->setProperty(frmeditoroption_cpp::kColorProperty, color);
    PaintSwatch(swatch);
    if (L_wEnableEvent)
        ApplyPage(1);
}

TColor TfrmEditorOption::SwatchColor(const QToolButton *swatch) const
{
    const QVariant v = swatch->property(frmeditoroption_cpp::kColorProperty);
    // A swatch that was never given a colour has no such property and counts as unspecified.
    return v.isValid() ? TColor(v.toInt()) : clNone;
}

// Paints an unspecified swatch in the button colour, so it looks empty while its stored colour is
// kept. A hidden box does not count: the base colour has no such choice, so its swatch shows the
// colour itself.
void TfrmEditorOption::PaintSwatch(QToolButton *swatch)
{
    const bool unspecified = swatch == ui->pnlForeColor ? ui->chkSameColorFC->isChecked() && ui->chkSameColorFC->isVisible()
                                                        : ui->chkSameColorBC->isChecked() && ui->chkSameColorBC->isVisible();
    const QColor color = unspecified ? palette().color(QPalette::Button) : ColorToQColor(SwatchColor(swatch));
    // An invalid colour clears the style sheet, and the button falls back to its normal look.
    swatch->setStyleSheet(color.isValid() ? QStringLiteral("background-color: %1;").arg(color.name()) : QString());
}

void TfrmEditorOption::PickSwatchColor(QToolButton *swatch)
{
    TColor color = SwatchColor(swatch);
    if (ExecuteColorDialog(this, color))
        SetSwatchColor(swatch, color);
}

// Moves the single sample editor to the page being shown, so that both pages display the same
// state without copying. The other pages have no holder, and the sample stays where it was.
void TfrmEditorOption::PageChanged(int index)
{
    QWidget *holder = index == 0 ? ui->pnlSampleBasic : index == 1 ? ui->pnlSampleColor : nullptr;
    if (!holder)
        return;
    txtSample->setParent(holder);
    holder->layout()->addWidget(txtSample);
    // Qt hides a widget when it is given a new parent, so it has to be shown again.
    txtSample->show();
    SetSampleSelection();
}

bool TfrmEditorOption::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == this && (key->modifiers() & Qt::ControlModifier)
            && (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
            const int count = ui->pagEditor->count();
            const int step = key->key() == Qt::Key_PageUp ? -1 : 1;
            // Adding count before the remainder makes the step wrap at both ends. With 5 pages,
            // going up from 0 gives (0 - 1 + 5) % 5 = 4, and going down from 4 gives 5 % 5 = 0.
            ui->pagEditor->setCurrentIndex((ui->pagEditor->currentIndex() + step + count) % count);
            ui->pagEditor->setFocus();
            return true;
        }
        // Return and Enter open the colour dialog here. Passed on, they could reach QDialog, which
        // presses the default button for them.
        if ((watched == ui->pnlForeColor || watched == ui->pnlBackColor)
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            auto *swatch = static_cast<QToolButton *>(watched);
            RunShowingErrors([&] { PickSwatchColor(swatch); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// FormatSQL takes its settings from the global FormatOption, so the controls are put there for the
// length of one call. It reformats the text now in the preview, not the original sample.
void TfrmEditorOption::FormatPreview()
{
    const TFormatOption saved = FormatOption;
    TFormatOption &f = FormatOption;
    f.Indent = ui->txtIndent->value();
    int *fields[] = {&f.ItemReturn, &f.ReservePos, &f.CommaPos, &f.AndPos, &f.ReserveTrans, &f.ItemTrans};
    for (int i = 0; i < m_formatGroups.size(); ++i)
        *fields[i] = ButtonGroupIndex(m_formatGroups.at(i));
    const QString text = txtFormat->Lines()->Text();
    // The global options must be restored on failure too, or an unconfirmed setting would stay in
    // force. The exception goes on to the caller's error display.
    try {
        txtFormat->SetLines(FormatSQL(text).split(QStringLiteral("\r\n")));
    } catch (...) {
        FormatOption = saved;
        throw;
    }
    // f refers to the global itself, so its new ItemReturn has to be read before the saved options
    // are put back.
    ui->rdoCommaPos->setEnabled(f.ItemReturn == 0);
    ui->rdoAndPos->setEnabled(f.ItemReturn == 0);
    FormatOption = saved;
}

// Changes only the text box. The word list in use is replaced when the user presses OK, so Cancel
// still undoes this.
void TfrmEditorOption::btnInitReservewordClick()
{
    if (AppMessageBox(QStringLiteral("予約語を初期値に戻しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    QStringList words = DefaultReserveWords();
    words.sort();
    ui->txtReserve->setPlainText(words.join(QLatin1Char('\n')));
}

// Checks everything first and stores afterwards, so a rejected input leaves the settings untouched
// and the dialog open on the page with the faulty control.
void TfrmEditorOption::btnOkClick()
{
    const int delay = ui->spnCodeAssistDelayTime->value();
    // Both limits are allowed: 200 and 5000 pass, 199 and 5001 do not.
    if (delay < 200 || delay > 5000) {
        ui->pagEditor->setCurrentWidget(ui->tabGeneral);
        AppMessageBox(QStringLiteral("コード補完遅延(ミリ秒)は200以上5000以下の整数で入力して下さい。"), MB_OK | MB_ICONWARNING);
        ui->spnCodeAssistDelayTime->setFocus();
        return;
    }
    const QStringList lines = ui->txtReserve->toPlainText().split(QLatin1Char('\n'));
    if (const QString word = ReserveWordWithBlank(lines); !word.isEmpty()) {
        ui->pagEditor->setCurrentWidget(ui->tabReserve);
        AppMessageBox(QStringLiteral("予約語に空白が含まれているため登録できません。(") + word + QLatin1Char(')'), MB_OK);
        ui->txtReserve->setFocus();
        return;
    }
    CodeAssistOption.CodeAssistCallOfDot = ui->chkCodeAssistCallOfDot->isChecked();
    CodeAssistOption.CodeAssistDelayShow = ui->chkCodeAssistDelayShow->isChecked();
    CodeAssistOption.CodeAssistDelayTime = delay;

    const QStringList words = CleanReserveWordLines(lines);
    // The sample gets the new words before AssignFrom copies it, so the property object and the
    // global list receive the same words.
    txtSample->SetReserveWordList(words);
    ReserveWordList.BeginUpdate();
    ReserveWordList.Clear();
    ReserveWordList.AddStrings(words);
    ReserveWordList.Sort();
    ReserveWordList.EndUpdate();
    WriteReserveWords();

    // Without a property object the sample's settings are dropped, while the words, code-assist
    // and format options are still stored.
    if (L_wEditorProp) {
        L_wEditorProp->AssignFrom(*txtSample);
        L_wEditorProp->SetScrollBars(ssBoth);
    }
    TFormatOption &f = FormatOption;
    // Unlike FormatPreview, this writes the global options for good. The pairing by position is
    // the one set up in the constructor.
    f.Indent = ui->txtIndent->value();
    int *fields[] = {&f.ItemReturn, &f.ReservePos, &f.CommaPos, &f.AndPos, &f.ReserveTrans, &f.ItemTrans};
    for (int i = 0; i < m_formatGroups.size(); ++i)
        *fields[i] = ButtonGroupIndex(m_formatGroups.at(i));
    accept();
}

// Searches each window's widget tree for memos at whatever depth they sit. It does nothing without
// a main window and skips frames that hold no widget.
void ApplyEditorOptionsToWindows()
{
    IKxMainWindow *main = MainWindow();
    if (!main)
        return;
    for (QMdiSubWindow *frame : main->WindowFrames()) {
        QWidget *window = frame->widget();
        if (!window)
            continue;
        for (TkxMemo *memo : window->findChildren<TkxMemo *>()) {
            ApplyControlOptions(memo);
            memo->SetReserveWordList(ReserveWordList);
            memo->update();
        }
    }
}
