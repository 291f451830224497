// Pasted text in the editor under every word-wrap rule: any text, with any
// mix of CR, LF, tabs, wide characters, surrogates and NUL, replaces a span
// of the text. Properties: after every paste the editor holds the text a
// plain string holds after the same replacement (every line break as CR LF),
// and undo and redo, in any order, give back exactly the text before and
// after each paste.
#include "editor/editorcontrol.h"
#include "editor/editorutils.h"
#include "fuzzinput.h"

#include <QApplication>

namespace {

// Every line break (CR LF, CR, LF) as CR LF, as the editor keeps them.
QString withCrLf(const QString &s)
{
    QString out;
    out.reserve(s.size() + 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
            if (c == QLatin1Char('\r') && i + 1 < s.size() && s[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Control characters spelled out, so that a report shows where texts differ.
QString shown(const QString &s)
{
    QString out;
    for (const QChar c : s)
        out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
    return out;
}

// A position the caret can take: not between the CR and the LF of one line
// break, nor between the two halves of a surrogate pair.
int whole(const QString &text, int at)
{
    if (at <= 0 || at >= text.size())
        return at;
    const QChar before = text[at - 1], after = text[at];
    const bool split = (before == QLatin1Char('\r') && after == QLatin1Char('\n'))
                       || (before.isHighSurrogate() && after.isLowSurrogate());
    return split ? at - 1 : at;
}

// Made once and never destroyed: the run ends with exit(), after Qt's own
// globals are gone.
TEditor *e = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int count = *argc;
    new QApplication(count, *argv);
    EditorInitialize();
    e = new TEditor;
    e->resize(400, 300);
    e->SetUndoListMax(1000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const bool utf16 = mode & 0x40;
    e->SetWordWrap(false);
    TEditorWrapOption *o = e->WrapOption();
    o->SetWrapByte(20 + in.byte() % 40);
    o->SetWordBreak(mode & 1);
    o->SetLeading(mode & 2);
    o->SetFollowPunctuation(mode & 4);
    o->SetFollowRetMark(mode & 8);
    e->Lines()->SetText(in.part(utf16));
    e->SetWordWrap(mode & 0x10);

    QString model = e->Lines()->Text();
    QStringList undone, redone; // texts undo and redo give back, newest last
    for (int step = 0; step < 200 && !in.empty(); ++step) {
        const uint8_t op = in.byte();
        if (op % 8 == 6) {
            kxfuzz::check(e->CanUndo() == !undone.isEmpty(), "undo offered or not as the edits say", model);
            if (undone.isEmpty())
                continue;
            e->Undo();
            redone << model;
            model = undone.takeLast();
        } else if (op % 8 == 7) {
            kxfuzz::check(e->CanRedo() == !redone.isEmpty(), "redo offered or not as the undos say", model);
            if (redone.isEmpty())
                continue;
            e->Redo();
            undone << model;
            model = redone.takeLast();
        } else {
            const int high = in.byte();
            const int at = whole(model, int((high << 8 | in.byte()) % (model.size() + 1)));
            const int end = whole(model, std::min(int(model.size()), at + (op & 0x80 ? int(in.byte() % 32) : 0)));
            const QString text = in.part(utf16);
            if (end == at && text.isEmpty())
                continue;
            e->SetSelStart(at);
            e->SetSelLength(end - at);
            e->SetSelTextBuf(text);
            undone << model;
            redone.clear();
            model.replace(at, end - at, text);
            model = withCrLf(model);
        }
        if (e->Lines()->Text() != model)
            kxfuzz::fail("the editor's text differs from the plain text", shown(e->Lines()->Text()), shown(model));
    }
    // Freed within the run (the text, the undo steps and the events the
    // editor posted), so that the leak check has nothing to look into.
    e->Lines()->Clear();
    QCoreApplication::sendPostedEvents();
    return 0;
}
