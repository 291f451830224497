/*
 * Shows message, input and file requests as modal Qt dialogs over the active window and writes the
 * user's answer back into the same request. Each call builds its dialog, blocks in exec() and
 * reads the controls afterwards, so no state is kept between calls. Button ids are mapped to Qt's
 * standard buttons on the way in, and for the message box mapped back on the way out. The numeric
 * filter serves both the starting value and each later edit of the input prompt. The caption width
 * is measured in one place, so that the message boxes and the input prompt are wide enough for
 * their titles.
 */
#include "core/kxwidgetpresenter.h"
#include "core/messagedialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QValidator>
#include <QVBoxLayout>
#include <memory>

// Scans from the right so that the point that survives is the last one: "1.2.3" gives "12.3". The
// scan drops minus signs like any other character; one is put back in front at the end, so "1-2"
// gives "-12" with allowMinus and "12" without. The result may be empty, "." or "-", so it is not
// certain to convert to a number.
QString FilterNumericInput(const QString &text, bool allowMinus)
{
    QString kept;
    bool havePoint = false;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('.')) {
            if (havePoint)
                continue;
            havePoint = true;
            kept.prepend(c);
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            kept.prepend(c);
        }
    }
    if (allowMinus && text.contains(QLatin1Char('-')))
        kept.prepend(QLatin1Char('-'));
    return kept;
}

namespace kxwidgetpresenter {

// The number edit of the input dialog, until the data-entry controls can be
// used here: the filter runs on every change.
class NumericValidator : public QValidator
{
public:
    NumericValidator(bool allowMinus, QObject *parent) : QValidator(parent), m_allowMinus(allowMinus) {}

    // Corrects the text in place instead of refusing it: "12a" with the caret at 3 becomes "12"
    // with the caret at 2. The caret is found by filtering the part before it alone, and qMin
    // keeps it inside the new text. Every text is Acceptable, the empty one and a lone "-"
    // included, so the dialog can be confirmed with either.
    State validate(QString &input, int &pos) const override
    {
        const QString filtered = FilterNumericInput(input, m_allowMinus);
        if (filtered != input) {
            // Keep the caret after the same characters that were before it.
            const QString before = FilterNumericInput(input.left(pos), m_allowMinus);
            input = filtered;
            pos = int(qMin(before.size(), filtered.size()));
        }
        return Acceptable;
    }

private:
    bool m_allowMinus;
};

// A new button id needs a row here and one in resultOf, or its click cannot be reported back by
// the message box. Ids without a row give NoButton.
QMessageBox::StandardButton standardButton(int id)
{
    switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

// The cast works because Qt gives the standard buttons of both enums the same values.
QDialogButtonBox::StandardButton boxButton(int id)
{
    return QDialogButtonBox::StandardButton(int(standardButton(id)));
}

// The way back from standardButton. 0 means that no known button was pressed; plainMessage turns
// it into IDCANCEL.
int resultOf(int standard)
{
    switch (standard) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return 0;
    }
}

QMessageBox::Icon messageIcon(TkxMessageIcon icon)
{
    switch (icon) {
    case TkxMessageIcon::Stop: return QMessageBox::Critical;
    case TkxMessageIcon::Question: return QMessageBox::Question;
    case TkxMessageIcon::Exclamation: return QMessageBox::Warning;
    case TkxMessageIcon::Information: return QMessageBox::Information;
    case TkxMessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Types other than warning, error and confirmation get the information icon.
QStyle::StandardPixmap typePixmap(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

// The size is settled first because the position is worked out from it; call this after the
// contents and the minimum width are set. Without a primary screen the widget is not moved.
void centreOnScreen(QWidget &w)
{
    w.adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        w.move(r.center() - QPoint(w.width() / 2, w.height() / 2));
    }
}

// A box closed without a button that resultOf knows counts as IDCANCEL. A box with a single button
// reports that button even when closed by Esc, since MakeMessageBox makes it the escape button.
int plainMessage(TkxMessageRequest &request)
{
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(request, QApplication::activeWindow());
    box->exec();
    const int result = resultOf(box->standardButton(box->clickedButton()));
    return result ? result : IDCANCEL;
}

// Closing the dialog by Esc or the title bar returns IDCLOSE, unlike plainMessage, which falls
// back to IDCANCEL. The check states are written back however the dialog was closed.
int checkMessage(TkxMessageRequest &request)
{
    QDialog dlg(QApplication::activeWindow());
    dlg.setWindowTitle(request.caption);
    auto *outer = new QVBoxLayout(&dlg);
    auto *row = new QHBoxLayout;
    outer->addLayout(row);
    auto *icon = new QLabel(&dlg);
    const int iconSize = dlg.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dlg);
    icon->setPixmap(dlg.style()->standardIcon(kxwidgetpresenter::typePixmap(request.dialogType)).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto *column = new QVBoxLayout;
    row->addLayout(column);
    auto *message = new QLabel(request.text, &dlg);
    message->setObjectName(QStringLiteral("Message"));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    QList<QCheckBox *> boxes;
    for (qsizetype i = 0; i < request.checkCaptions.size(); ++i) {
        auto *cb = new QCheckBox(request.checkCaptions.at(i), &dlg);
        cb->setObjectName(QStringLiteral("Check%1").arg(i));
        // value() gives an unchecked box when there are fewer states than captions; the loop after
        // exec() writes back only the states that the request holds.
        cb->setChecked(request.checkStates.value(i));
        column->addWidget(cb);
        boxes.append(cb);
    }
    auto *buttons = new QDialogButtonBox(&dlg);
    outer->addWidget(buttons);
    int result = IDCLOSE;
    QList<QPushButton *> ordered;
    QPushButton *def = nullptr;
    for (int id : request.buttons) {
        QPushButton *b = buttons->addButton(boxButton(id));
        ordered.append(b);
        if (id == request.defaultButton)
            def = b;
        // The id is captured by value because it changes with each turn of the loop. The dialog
        // and the result are captured by reference, which holds because exec() returns before
        // either goes out of scope. The button box's own accepted and rejected signals are not
        // connected, so this handler is what closes the dialog on a click.
        QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, &result, id] {
            result = id;
            dlg.done(QDialog::Accepted);
        });
    }
    if (def) {
        // The default button takes the focus first; the buttons before it
        // come last in the tab order.
        def->setDefault(true);
        def->setFocus();
        // With Yes, No, Cancel and No as the default, the order becomes No, Cancel, Yes: first the
        // buttons after the default, then those before it.
        const qsizetype at = ordered.indexOf(def);
        QWidget *prev = def;
        for (qsizetype i = at + 1; i < ordered.size(); ++i) {
            QWidget::setTabOrder(prev, ordered[i]);
            prev = ordered[i];
        }
        for (qsizetype i = 0; i < at; ++i) {
            QWidget::setTabOrder(prev, ordered[i]);
            prev = ordered[i];
        }
    }
    dlg.setMinimumWidth(CaptionRoom(request.caption));
    centreOnScreen(dlg);
    dlg.exec();
    for (qsizetype i = 0; i < boxes.size() && i < request.checkStates.size(); ++i)
        request.checkStates[i] = boxes[i]->isChecked();
    return result;
}

} // namespace kxwidgetpresenter

// Takes the wider of the bold title font and the application font, then adds 160 pixels for what
// stands beside the text: a caption 200 pixels wide asks for 360.
int CaptionRoom(const QString &caption)
{
    // The window manager draws the title, often in a bold face, beside the
    // window's icon and its buttons; Qt's own message box leaves 50 pixels.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int text = qMax(QFontMetrics(font).horizontalAdvance(caption),
                          QFontMetrics(QApplication::font()).horizontalAdvance(caption));
    return text + 160;
}

// The caller owns the box, yet it is also a child of `parent`, so it must be released before the
// parent goes.
std::unique_ptr<QMessageBox> MakeMessageBox(const TkxMessageRequest &request, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(kxwidgetpresenter::messageIcon(request.icon), request.caption,
                                             request.text, QMessageBox::NoButton, parent);
    QAbstractButton *escape = nullptr;
    for (int id : request.buttons) {
        QPushButton *b = box->addButton(kxwidgetpresenter::standardButton(id));
        if (id == request.defaultButton)
            box->setDefaultButton(b);
        // Cancel, or the only button, answers Esc and the title bar's close button. With several
        // buttons and no Cancel the choice is left to Qt.
        if (id == IDCANCEL || (request.buttons.size() == 1))
            escape = b;
    }
    if (escape)
        box->setEscapeButton(escape);
    // The box takes the width its layout needs at least: a row of that width
    // keeps the caption whole.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(CaptionRoom(request.caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

// Only the CheckDialog kind shows the check boxes; for the other kinds the captions and states in
// the request are not used.
int TkxWidgetPresenter::showMessage(TkxMessageRequest &request)
{
    if (request.kind == TkxMessageRequest::CheckDialog)
        return kxwidgetpresenter::checkMessage(request);
    return kxwidgetpresenter::plainMessage(request);
}

// Places its controls by hand, without a layout, each below the one before, so a change of height
// must be carried down through the later positions. The request changes only when the dialog is
// accepted.
bool TkxWidgetPresenter::inputQuery(TkxInputRequest &request)
{
    QDialog dlg(QApplication::activeWindow());
    dlg.setWindowTitle(request.caption);
    dlg.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                       | Qt::WindowCloseButtonHint);
    const QSize unit = GetAverageCharSize(dlg.font());
    const int x = unit.width();
    const int y = unit.height();
    // Scales sizes to the font: widths count in quarters of the average character width, heights
    // in eighths of its height. With a character of 6 by 13 pixels the 180 units of clientWidth
    // become 270 pixels and the 14 units of a button's height become 23.
    auto mulDiv = [](int a, int b, int c) { return int(qRound(double(a) * b / c)); };
    const int clientWidth = mulDiv(180, x, 4);

    auto *label = new QLabel(request.prompt, &dlg);
    label->setWordWrap(true);
    const int labelWidth = mulDiv(164, x, 4);
    // Keeps at least one line of height, even for an empty prompt.
    const int labelHeight = qMax(label->heightForWidth(labelWidth), label->fontMetrics().height());
    label->setGeometry(mulDiv(8, x, 4), mulDiv(8, y, 8), labelWidth, labelHeight);

    auto *edit = new QLineEdit(&dlg);
    // The limit of 9 characters for a number counts the sign and the point too. A longer starting
    // value is cut by the edit.
    edit->setMaxLength(request.numeric ? 9 : request.maxLength);
    if (request.numeric)
        edit->setValidator(new kxwidgetpresenter::NumericValidator(request.allowMinus, edit));
    edit->setText(request.numeric ? FilterNumericInput(request.value, request.allowMinus) : request.value);
    edit->selectAll();
    edit->setGeometry(label->x(), label->y() + labelHeight + 5, labelWidth, 20);
    label->setBuddy(edit);

    QList<QCheckBox *> boxes;
    int nextTop = edit->y() + edit->height() + 2;
    for (qsizetype i = 0; i < request.checkCaptions.size(); ++i) {
        auto *cb = new QCheckBox(request.checkCaptions.at(i), &dlg);
        cb->setObjectName(QStringLiteral("Check%1").arg(i));
        cb->setChecked(request.checkStates.value(i));
        const int h = cb->sizeHint().height();
        cb->setGeometry(edit->x(), nextTop, clientWidth - edit->x(), h);
        nextTop += h;
        boxes.append(cb);
    }
    // With the edit ending at 53, the buttons start at 69 without check boxes. With one box 17
    // pixels high, nextTop goes from 55 to 72 and the buttons start at 77.
    const int buttonTop = boxes.isEmpty() ? edit->y() + edit->height() + 16 : nextTop + 5;
    const int buttonWidth = mulDiv(50, x, 4);
    const int buttonHeight = qMax(mulDiv(14, y, 8), 1);

    auto *ok = new QPushButton(QStringLiteral("OK"), &dlg);
    ok->setDefault(true);
    ok->setGeometry(mulDiv(38, x, 4), buttonTop, buttonWidth, buttonHeight);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), &dlg);
    cancel->setGeometry(mulDiv(92, x, 4), buttonTop, buttonWidth, buttonHeight);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

    // A long caption widens the dialog only to the right; the controls keep their places.
    dlg.setFixedSize(qMax(clientWidth, CaptionRoom(request.caption)), cancel->y() + cancel->height() + 13);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        dlg.move(r.center() - QPoint(dlg.width() / 2, dlg.height() / 2));
    }
    edit->setFocus();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    request.value = edit->text();
    for (qsizetype i = 0; i < boxes.size() && i < request.checkStates.size(); ++i)
        request.checkStates[i] = boxes[i]->isChecked();
    return true;
}

// Turns "Text|*.txt;*.log" into "Text (*.txt *.log)", since Qt expects the patterns in parentheses
// and separated by blanks. A last part without a partner is dropped, so an empty filter gives an
// empty list.
QStringList FileDialogFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        QString patterns = parts.at(i + 1).trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!description.contains(QLatin1Char('(')))
            description += QStringLiteral(" (%1)").arg(patterns);
        result.append(description);
    }
    return result;
}

// Returns false and leaves the request as it was when the user cancels or nothing is selected.
// Folder mode ends early and sets only fileName, not fileNames.
bool TkxWidgetPresenter::fileDialog(TkxFileRequest &request)
{
    QFileDialog dlg(QApplication::activeWindow(), request.title);
    if (request.mode == TkxFileRequest::Folder) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly);
        dlg.setDirectory(request.fileName);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        request.fileName = dlg.selectedFiles().constFirst();
        return true;
    }
    dlg.setAcceptMode(request.mode == TkxFileRequest::Save ? QFileDialog::AcceptSave
                                                           : QFileDialog::AcceptOpen);
    dlg.setFileMode(request.mode == TkxFileRequest::Save ? QFileDialog::AnyFile
                    : request.multiple                   ? QFileDialog::ExistingFiles
                                                         : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    const QStringList filters = FileDialogFilters(request.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // filterIndex counts from 1 and is forced into range: with three filters, 0 selects the
        // first and 9 the third.
        const int index = qBound(1, request.filterIndex, int(filters.size()));
        dlg.selectNameFilter(filters.at(index - 1));
    }
    if (!request.defaultExt.isEmpty())
        dlg.setDefaultSuffix(request.defaultExt);
    if (!request.fileName.isEmpty()) {
        const QFileInfo info(request.fileName);
        // A bare name such as "a.sql" has the path "." and leaves the dialog's folder alone.
        // "./a.sql" has the same path, but its slash shows that a folder was given, so the folder
        // is set.
        if (info.path() != QLatin1String(".") || request.fileName.contains(QLatin1Char('/')))
            dlg.setDirectory(info.absolutePath());
        dlg.selectFile(info.fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    request.fileNames = dlg.selectedFiles();
    request.fileName = request.fileNames.constFirst();
    // Converts back to counting from 1. Without filters, or when the chosen name is not among
    // them, indexOf gives -1 and the old filterIndex stays.
    const qsizetype chosen = filters.indexOf(dlg.selectedNameFilter());
    if (chosen >= 0)
        request.filterIndex = int(chosen) + 1;
    return true;
}
